#pragma once
// The desktop keyring answers its first read slowly: its library is loaded, a bus connection
// made and an encrypted session agreed on before the first secret comes back, all on the
// thread that reads. Starting that work on a thread of its own while the window comes up
// leaves the session read little to wait for.

// Starts connecting to the keyring in the background and returns at once. Nothing is read and
// nothing is unlocked, so no password prompt can come of it; a failure leaves the first read
// to connect as before.
void warmKeyringInBackground();
