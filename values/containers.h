// Containers: named text values of the engine.
#pragma once

int CO_writeValue(const char *name, const char *text); // 1 handled, 0 failed
void CO_setInitMode(int on); // the page loader is loading a page's initial values
int CO_isInitMode();         // 1 while it does
