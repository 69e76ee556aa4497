// The program's name and version, as shown in the banner and by --version.
#pragma once

extern const char pelkVersion[];
