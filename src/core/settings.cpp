// Process-wide switches set from the command line and the configuration.
#include "core/settings.h"

#include "initorder.h"

char columnSep = '\xB3';

OwnedText quote __attribute__((init_priority(PELK_INIT_QUOTE)))("> ");

char *aliasesFile = nullptr;

unsigned char messageOn = 1;

PagerSettings pagerSettings;
