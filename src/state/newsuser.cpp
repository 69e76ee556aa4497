// The process-wide user and its reading state.
#include "state/newsuser.h"

#include "initorder.h"

NewsUser::NewsUser() : aliases(97) {}

NewsUser::~NewsUser() = default;

NewsUser user __attribute__((init_priority(PELK_INIT_USER)));
