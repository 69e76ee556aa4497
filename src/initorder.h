// Construction order of the process-wide objects. They live in different
// libraries, so their order is fixed with GCC's init_priority (lower values
// are constructed first and destroyed last):
//   Window rootWindow __attribute__((init_priority(PELK_INIT_ROOT_WINDOW)));
#pragma once

#define PELK_INIT_ROOT_WINDOW 200
#define PELK_INIT_ERROR_WINDOW 210
#define PELK_INIT_NOOBJECT 220
#define PELK_INIT_QUOTE 230
#define PELK_INIT_NEWS 240
#define PELK_INIT_USER 250
#define PELK_INIT_ARTICLE_SEARCH 260
#define PELK_INIT_GROUP_SEARCH 270
#define PELK_INIT_CHARMAPS 280
