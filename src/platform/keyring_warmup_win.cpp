#include "platform/keyring_warmup.h"

// The credential manager answers its first read as fast as any other.
void warmKeyringInBackground() {}
