// The capture run: single images, numbered sequences and GIFs of the current
// mode. Queued on the pool with the argument 0; ends with the run end.
#pragma once

void Deal_Img_Save(int unused);

// Progress of a GIF assembly, told on the worker's thread: `done` of `total`
// frames added so far, from (0, total) on, then (0, 0) once the assembly
// has ended, written or not. The observer must not wait for another thread.
// Null stops the telling; once this returns, the old observer is not called.
void SetGifProgressObserver(void (*observer)(int done, int total));
