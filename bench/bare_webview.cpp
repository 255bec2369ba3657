// A bare GTK window holding a WebKitGTK view of a blank page, sized as the launcher's window:
// the baseline that bench/window_memory measures the launcher's window against, with WebKit's
// defaults and, given --software, painted without the compositor as the launcher paints.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
  GtkWidget* view = webkit_web_view_new();
  // --software: painted as the launcher's window paints its page, without the compositor.
  if (argc > 1 && std::string_view(argv[1]) == "--software")
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>",
                            nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
