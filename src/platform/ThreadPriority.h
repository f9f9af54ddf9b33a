// Background work that shares the cores with the window's thread.
#pragma once

namespace pelcrow::platform {

// Lowers the calling thread's priority a little, so that on a busy machine the window's thread
// runs first and stays responsive; threads it starts afterwards inherit the lower priority.
// Nothing happens where the system refuses.
void GiveWayToTheWindow();

}  // namespace pelcrow::platform
