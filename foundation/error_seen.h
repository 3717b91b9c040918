// Messages the operator must see: a write that did not get through (refused, not sent, or sent
// and not answered). Logged as LOG_error does without a code, and the error box keeps offering
// it until the operator opens the box: while one is unseen the box's button does not expire,
// and a clear that is not the box's own closing leaves it in the box.
#pragma once

int LOG_errorUntilSeen(const char *format, const char *text);
void ERR_keepUntilSeen(const char *message);
void ERR_seen();                         // the box was opened: its messages were seen
int ERR_copyUnseen(char *out, int size); // the last such message while unseen, else ""
