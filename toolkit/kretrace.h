// The vertical retrace wait.
#pragma once

// Returns at the start of the next vertical retrace, never inside one.
void kbx_wait_retrace();
