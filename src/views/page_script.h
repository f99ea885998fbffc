// The page's style sheet and script, the text html.cpp writes into the
// page's <style> and <script> elements.
//
// The script reads two JSON blocks the page carries. "data": the number of
// philosophers, the fault's line and why (data.fault, data.why), whether the
// run was abandoned, the permits given at each line (data.givenAt), the state
// each kind of line leaves its philosopher in (data.stateAfter), how many
// cells and seats to draw at most, and the picture's geometry, to map a line
// to an x and back (its margins and unit, the lines that bound each band,
// data.bounds, and where each band starts, data.starts). "lines":
// the transcript's lines as the judge accepted them. A dining-lab run's
// "data" also carries its replay as the judge read it (data.lab, tickAt,
// states, forks, cycle, cycleForks, cycleLine, closedAt; see html.cpp),
// which the script replays in place of the lines. From them it replays the
// run up to a cursor and draws the state panel, the round table, the tick's
// row and the transcript, showing only the lines in view.
//
// Constants only: nothing here changes at run time; any thread may read them.
#ifndef DINING_VIEWS_PAGE_SCRIPT_H_
#define DINING_VIEWS_PAGE_SCRIPT_H_

namespace dining {

// The start of an offline page, up to its <title>: a content security
// policy forbids it every request, and allows only its inline style and
// script. The class page of dining-check opens so too.
extern const char kOfflinePageHead[];
// The page's CSS: the layout, the states' colours and the print rules.
extern const char kPageStyle[];
// The page's JavaScript, run once the page's data blocks are in place.
extern const char kPageScript[];

}  // namespace dining

#endif  // DINING_VIEWS_PAGE_SCRIPT_H_
