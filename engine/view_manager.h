// View manager: address stack, page requests, dialog views.
#pragma once

const char *VM_getDialogPage(); // name of the pending or open dialog page; empty when none
