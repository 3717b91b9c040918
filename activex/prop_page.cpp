// The control's property page: a small dialog captioned "General" that edits no property.
#include "activex/module.h"
#include "activex/qpax.h"

struct _QPAXPropPage {
    GtkDialog parent_instance;
};

G_DEFINE_FINAL_TYPE(QPAXPropPage, qpax_prop_page, GTK_TYPE_DIALOG)

static void qpax_prop_page_finalize(GObject *object) {
    // Balances the count taken in qpax_prop_page_init, then chains up, because GtkDialog's own
    // finalize has to run as well.
    AX_objectDestroyed();
    G_OBJECT_CLASS(qpax_prop_page_parent_class)->finalize(object);
}

static void qpax_prop_page_class_init(QPAXPropPageClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = qpax_prop_page_finalize;
}

// Runs for each instance, whether made by qpax_prop_page_new or by g_object_new on the type
// DllGetClassObject returns, so counting here misses neither.
static void qpax_prop_page_init(QPAXPropPage *self) {
    AX_objectCreated();
    gtk_window_set_title(GTK_WINDOW(self), "General");
    gtk_window_set_resizable(GTK_WINDOW(self), FALSE);
    GtkWidget *label = gtk_label_new(AX_CTRL_TYPE_NAME);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_bottom(label, 16);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(self))), label);
    // A click only emits the dialog's response signal with GTK_RESPONSE_CLOSE; destroying the page
    // is left to whoever shows it.
    gtk_dialog_add_button(GTK_DIALOG(self), "_Close", GTK_RESPONSE_CLOSE);
}

GtkWidget *qpax_prop_page_new(void) {
    return GTK_WIDGET(g_object_new(QPAX_TYPE_PROP_PAGE, nullptr));
}
