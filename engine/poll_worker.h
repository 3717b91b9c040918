// The value poll's own thread. Where a page's values come over HTTP from the controller's own
// CGI programs, the requests of a refresh go out there while the engine thread goes on taking the
// operator's presses and keys and drawing their echo: a slow or hung controller delays the
// values, never a key, a press or a dialog that opens. The engine thread builds the requests from
// the page's points and stores the answers itself; the poll's thread only sends them and keeps
// what came (comm/cgi.h, CGI_Poll), so page state and the value stores stay the engine thread's.
// A page's first values and every other protocol are still polled on the engine thread.
// Engine thread only.
#pragma once

constexpr int PW_UNDER_WAY = -1;

// The cycle's value refresh: PPO_refresh's result, or PW_UNDER_WAY while the requests of one go
// out on the poll's thread. forced (the order is sent) is cleared once a poll took it.
int PW_refresh(int *forced);
int PW_isUnderWay(); // 1 from a poll's hand-over until its answers were taken
// A refresh under way ends here: its answers are waited for (its own bound; a close or a cancel
// cuts its waits) and stored. Before anything changes what its requests read (the controller, its
// page, the end of the run) and before a cancel that cut it is taken back.
void PW_settle();
// The run ends: the refresh under way is settled, and the thread is told to end and joined.
// The join waits only for a thread that is idle by then: the settle bounds it, as it is bounded.
void PW_stop();
// Any thread: 1 while a poll's answers wait for the engine thread.
int PW_answersWaiting();
// The answers of the poll made apart, if it has ended, stored and judged: PPO_refresh's result,
// or PW_UNDER_WAY when none waited. The wait for the period takes them as they come.
int PW_takeAnswers();
