// The article screens' searches: the search forms, the state they share
// for the whole run (so that a pattern entered in the article list is the
// one "G" repeats in the pager, and the other way round), the test that
// walks the article list, and the search of an article's stored text.
//
// Where the list search looks (searchOption):
//   0 Subject   the article's subject text, from the index (fast)
//   1 From      its author text (fast)
//   2 Headers   every header line of its stored text, hidden ones too
//   3 Article   every line of its stored text
// Options 2 and 3 read each article's file; they show "Searching..." while
// the walk runs. A match never spans two lines.
#pragma once

#include "news/search.h"

class Article;
class ArticlePickBox;

// 0 to 3, as above; 0 at start.
extern int searchOption;
// 1: letters must match in case; 0 (the default): case is ignored.
extern char matchCase;
// The pattern last entered (at most 79 characters), empty at start.
extern char searchText[80];
// searchText compiled with matchCase before every article search.
extern RegExp searchExp;

// The article list's search form: a centred 60 by 8 form with the option
// group, the match-case field and the pattern, started on the pattern. 1
// when it was confirmed with a pattern that is not empty.
int askSearch();
// The pager's form: 60 by 4, match case and the pattern, started on the
// pattern. Same result.
int articleBoxSearch();

// The list walk's test for searchOption, with searchExp.
int matchRegExp(const Article &article);
// Searches the article's stored text line by line: the header lines up to
// the empty line that ends them, and with wholeText 1 the body lines too.
// 1 at the first line in which re matches. An article whose file cannot
// be opened (the opener shows why) does not match.
int searchArticle(const Article &article, RegExp &re, int wholeText);

// The "Searching..." box over the middle of the screen, only while a slow
// option (2 or 3) is chosen; made on first use and kept.
void showSearching();
void hideSearching();

// The article list's regular-expression search (ArticlePickBox's
// searchForwardRegExp and searchBackwardRegExp, forward 1 and 0): again 1
// with a pattern already given searches with it from beside the cursor;
// otherwise askSearch asks for one and the article under the cursor is
// tested first. An invalid pattern is shown in a message box. 1 when the
// cursor moved (the caller redraws the list or opens the article); 0 after
// "No match found" (nothing found, or Esc stopped the walk) or when the
// form was cancelled.
int articleListSearch(ArticlePickBox &box, int forward, int again);
