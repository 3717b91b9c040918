// What the control's classes share with the module: their identities and the count of live
// objects that DllCanUnloadNow answers from.
#pragma once

constexpr const char *AX_CTRL_CLASS_ID = "{7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}";
constexpr const char *AX_PAGE_CLASS_ID = "{F3F117C0-8187-4468-8F36-06C3B28F91FC}";
constexpr unsigned AX_MISC_STATUS = 0x20191; // activate when visible, set client site first,
                                             // inside-out, cannot link inside, recompose on resize
constexpr const char *AX_CTRL_TYPE_NAME = "QPAX Control";
constexpr const char *AX_PAGE_TYPE_NAME = "QPAX Property Page";

void AX_objectCreated();   // a control or a property page came
void AX_objectDestroyed(); // and went
