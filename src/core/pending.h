// Steps of the main flow whose screens and files are not built yet. Each is
// a stub that does nothing; the module that brings the real one replaces
// its stub here (and its declaration moves to that module's header).
#pragma once

// The top-level reply list.
void listReplies();
