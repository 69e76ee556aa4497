// Stubs for the steps of the main flow that are not built yet.
#include "core/pending.h"

void listReplies() {}
