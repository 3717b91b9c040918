/* qpax.h - the Quillpane viewer control: a GTK 3 widget that shows the engine of libqplib.so.
 *
 * A host puts a QPAXCtrl into its window like any widget and calls qpax_ctrl_navigate() with
 * the address of a start page. The control pumps the engine from the host's main loop (one
 * 20 ms timer; no thread of its own): it starts the engine on its second tick, paints the
 * engine's frames, passes the left button and the pointer on to it and reports what changes
 * through its properties and signals. All of it belongs to the thread that runs GTK.
 *
 * The process has one engine: every control of a process shows it, and the last control that
 * goes closes it. A host may also simply leave its main loop or exit with a control alive: the
 * engine library ends its thread at exit.
 *
 * Introspection: namespace "QPAX", version "1.8" (QPAX-1.8.typelib beside libqpax.so).
 */
#ifndef QPAX_H
#define QPAX_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/**
 * QPAXCtrl:
 *
 * The viewer control.
 *
 * Properties:
 * - "auto-scale" (boolean, default %FALSE): fit the pages to the control. The engine is told
 *   once a page has loaded, and again after the first view that follows each address change.
 * - "status" (int, read only): the engine state last reported (0 to 2 cleared, 3 page
 *   requested, 4 page loaded, 5 page drawn, 100 running with valid values).
 * - "major-version", "minor-version" (int, read only): 1 and 8.
 * - "error" (int): the last page-load error the engine reported (0 none, 1 connection failed,
 *   2 file not found, 5 no start page ...); it stays while the engine tries again and returns
 *   to 0 once a page has loaded. A value set is handed to the engine's "QP_Config_Error".
 * - "border-style" (int, 0 none (default), 1 a thin frame around the view).
 * - "enabled" (boolean, default %TRUE): while %FALSE the engine is held, the timer stops, and
 *   neither the pointer nor qpax_ctrl_navigate() reach the engine.
 */
#define QPAX_TYPE_CTRL (qpax_ctrl_get_type())
G_DECLARE_FINAL_TYPE(QPAXCtrl, qpax_ctrl, QPAX, CTRL, GtkDrawingArea)

/**
 * QPAXCtrl::url-changed:
 * @ctrl: the control
 * @url: the address the engine was asked to open
 *
 * qpax_ctrl_navigate() opened @url, or a page of the engine asked to open another address and
 * the control has let it. @url is never empty: a navigation to "" names no address and is not
 * reported.
 */

/**
 * QPAXCtrl::status-changed:
 * @ctrl: the control
 * @state: the new engine state (see the "status" property); 0 when the engine ended
 */

/**
 * QPAXCtrl::view-changed:
 * @ctrl: the control
 * @view: the name of the view (page) the engine now shows; never empty
 */

/**
 * QPAXCtrl::error:
 * @ctrl: the control
 * @code: the new page-load error (see the "error" property)
 */

/**
 * qpax_ctrl_new:
 *
 * Returns: (transfer floating): a new control
 */
GtkWidget *qpax_ctrl_new(void);

/**
 * qpax_ctrl_navigate:
 * @ctrl: the control
 * @url: the address of a start page, a TEQ page or a local file (UTF-8; at most 259 bytes are
 *   taken)
 *
 * Opens @url at the next tick of the control, unless the control is disabled. Of two calls
 * before a tick only the second counts.
 */
void qpax_ctrl_navigate(QPAXCtrl *ctrl, const char *url);

/**
 * qpax_ctrl_about_box:
 * @ctrl: the control
 *
 * Shows the control's About dialog and returns when it is closed.
 */
void qpax_ctrl_about_box(QPAXCtrl *ctrl);

/**
 * qpax_ctrl_set_ambient_user_mode:
 * @ctrl: the control
 * @run_mode: %TRUE when the host runs its form (the default), %FALSE while it is being designed
 *
 * The host's user mode. In design mode the control shows the product name and the engine
 * version and never starts the engine.
 */
void qpax_ctrl_set_ambient_user_mode(QPAXCtrl *ctrl, gboolean run_mode);

/**
 * qpax_ctrl_set_ambient_auto_scale:
 * @ctrl: the control
 * @on: the host's own AutoScale setting
 *
 * A host that keeps an AutoScale setting of its own passes it here; it overrides the
 * "auto-scale" property. Until a host does, the property alone counts.
 */
void qpax_ctrl_set_ambient_auto_scale(QPAXCtrl *ctrl, gboolean on);

/**
 * qpax_ctrl_show_property_pages:
 * @ctrl: the control
 *
 * Shows the control's property pages, one after the other, each until it is closed.
 */
void qpax_ctrl_show_property_pages(QPAXCtrl *ctrl);

/**
 * qpax_ctrl_get_class_id:
 *
 * Returns: (transfer none): the control's class id, "{7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}"
 */
const char *qpax_ctrl_get_class_id(void);

/**
 * qpax_ctrl_get_misc_status:
 *
 * Returns: the control's miscellaneous status bits, 0x20191
 */
guint qpax_ctrl_get_misc_status(void);

/**
 * qpax_ctrl_get_prop_page_ids:
 *
 * Returns: (transfer full) (array zero-terminated=1): the class ids of the control's property
 *   pages; free with g_strfreev()
 */
gchar **qpax_ctrl_get_prop_page_ids(void);

/**
 * qpax_ctrl_get_type_lib:
 *
 * Returns: (transfer full) (nullable): the path of the registered QPAX 1.8 typelib, or %NULL
 *   when it is not registered (see DllRegisterServer() in qpax_module.h)
 */
gchar *qpax_ctrl_get_type_lib(void);

/**
 * QPAXPropPage:
 *
 * The control's property page, a small dialog captioned "General". It edits no property.
 */
#define QPAX_TYPE_PROP_PAGE (qpax_prop_page_get_type())
G_DECLARE_FINAL_TYPE(QPAXPropPage, qpax_prop_page, QPAX, PROP_PAGE, GtkDialog)

/**
 * qpax_prop_page_new:
 *
 * Returns: (transfer none): a new property page (a toplevel owned by GTK; destroy it with
 *   gtk_widget_destroy())
 */
GtkWidget *qpax_prop_page_new(void);

G_END_DECLS

#endif /* QPAX_H */
