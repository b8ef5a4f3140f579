#include "capture/worker.h"

#include "core/state.h"

void Deal_Img_Save(int) {
  core::RunEndGuard runEnd;
}
