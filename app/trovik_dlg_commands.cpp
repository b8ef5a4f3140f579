// The capture commands of the main dialog: the ten buttons and the two
// capture-related menu commands. They only mark their call for now; the
// modes, the overlay start and the worker hand-off come with the overlay.
#include "app/trovik_dlg.h"
#include "core/trace.h"

void CTrovikDlg::OnBnClickedOneBmp() { TRACE_LOG("OnBnClickedOneBmp"); }
void CTrovikDlg::OnBnClickedOnePng() { TRACE_LOG("OnBnClickedOnePng"); }
void CTrovikDlg::OnBnClickedOneJpg() { TRACE_LOG("OnBnClickedOneJpg"); }
void CTrovikDlg::OnBnClickedSeqBmp() { TRACE_LOG("OnBnClickedSeqBmp"); }
void CTrovikDlg::OnBnClickedSeqPng() { TRACE_LOG("OnBnClickedSeqPng"); }
void CTrovikDlg::OnBnClickedSeqJpg() { TRACE_LOG("OnBnClickedSeqJpg"); }
void CTrovikDlg::OnBnClickedGif1() { TRACE_LOG("OnBnClickedGif1"); }
void CTrovikDlg::OnBnClickedGif2() { TRACE_LOG("OnBnClickedGif2"); }
void CTrovikDlg::OnBnClickedGif3() { TRACE_LOG("OnBnClickedGif3"); }
void CTrovikDlg::OnBnClickedSpecialGif() { TRACE_LOG("OnBnClickedSpecialGif"); }
void CTrovikDlg::OnMenuStopOrGenerate() { TRACE_LOG("OnMenuStopOrGenerate"); }
void CTrovikDlg::OnMenuSpecialGif() { TRACE_LOG("OnMenuSpecialGif"); }
