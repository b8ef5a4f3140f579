// The capture run: single images, numbered sequences and GIFs of the current
// mode. Queued on the pool with the argument 0; ends with the run end.
#pragma once

void Deal_Img_Save(int unused);
