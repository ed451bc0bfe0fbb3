#pragma once

// SIGINT and SIGTERM end a run cleanly instead of killing it: the handler only notes the signal, and the
// batch driver, polled by the converter while a page is drawn, stops at the next chance, removes nothing
// half-written and still writes the report of what was done.
void catchStopSignals();

// The signal that asked to stop, 0 while none did.
int stopSignal();
