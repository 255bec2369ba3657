/*
 * Runs the launcher's page in one GTK window with a WebKit view and serves its files over a URI
 * scheme of its own. Messages from the page enter at on_script_message(), are parsed and passed to
 * route_page_message() together with the command handler and run_shell_operation(). Answers and
 * events go back as script, posted to the loop queue and evaluated in the view. However the window
 * ends, its destroy signal leads to on_window_destroyed(), which clears the pointers, cancels
 * dialogs, shuts the queue and stops the loop. The order of use is construction, show(), then
 * run().
 */
#include "shell/gtk/desktop_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "shell/acl.hpp"
#include "shell/gtk/desktop_bridge.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_protocol.hpp"

namespace pm {
namespace {

// CSS takes the colours as 0 to 255 but alpha as 0 to 1, so an alpha of 128 becomes about 0.502.
std::string css_colour(const Rgba& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.r, c.g, c.b, c.a / 255.0);
  return text;
}

}  // namespace

bool display_available() {
  // This tells only that a display is named; run_desktop_host() finds out whether it opens.
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// A program here keeps the output its starter gave it.
void attach_parent_console() {}

DesktopHost::DesktopHost(const AppContext& context, HostOptions options)
    : context_(context),
      options_(std::move(options)),
      csp_(context.content_security_policy(kOrigin)),
      queue_(MainLoopQueue::create()) {
  // The window comes first, because build_web_view() puts the view into it.
  build_window();
  build_web_view();
  // The parent is looked up for each dialog, so it is window_ as it stands at that moment.
  blocking_dialogs_ =
      std::make_unique<BlockingGtkDialogs>(queue_, &dialogs_, [this] { return window_; });
  // The previous dialogs and shell are remembered so that the destructor can put them back.
  previous_dialogs_ = services().dialogs;
  services().dialogs = blocking_dialogs_.get();
  previous_shell_ = current_shell();
  set_current_shell(this);
}

DesktopHost::~DesktopHost() {
  end_window_handles();
  // A window still open is destroyed while this object is whole, because the destroy signal calls
  // back into it.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  dialogs_.cancel_all();
  queue_->shut();
  // Put back only if this host is still the current one, so that a shell set later is not
  // displaced.
  if (current_shell() == this) set_current_shell(previous_shell_);
  if (services().dialogs == blocking_dialogs_.get()) services().dialogs = previous_dialogs_;
  // WebKit may keep the context and the content manager a moment longer than the view.
  if (scheme_owner_) *scheme_owner_ = nullptr;
  if (content_) {
    // The handler carries this as its data and must not be called once the host is gone.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (web_context_) g_object_unref(web_context_);
}

void DesktopHost::build_window() {
  const WindowSettings& w = context_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_decorated(window_, w.decorations);
  gtk_window_set_resizable(window_, w.resizable);
  gtk_window_set_default_size(window_, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  // The mask names only the minimum size, so the zeroed rest of the hints is ignored.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (w.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_accept_focus(window_, w.focused);

  // The window's own background shows until the web view has painted its first frame.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + css_colour(w.background) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  // The provider is added to this window's own style context, not to the screen, so the rule
  // reaches no other window. The context keeps its own reference.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  const std::string_view icon = context_.window_icon_png();
  if (!icon.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The picture is complete only once the loader has closed; if writing or closing fails, the
    // window simply has no icon of its own.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
        gtk_window_set_icon(window_, pixbuf);
    } else {
      // A loader has to be closed before its last reference goes, also after a failed write.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  // "delete-event" is a request to close that can be refused; "destroy" comes when the window
  // really goes, whoever caused it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopHost::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&DesktopHost::on_destroy), this);
}

void DesktopHost::build_web_view() {
  // A context of its own: the scheme is registered on it, and no web extensions are loaded.
  web_context_ = webkit_web_context_new();
  // The extra level of pointer lets the destructor clear the inner one, so a late request finds
  // null and not a freed host.
  scheme_owner_ = new DesktopHost*(this);  // freed with the context
  webkit_web_context_register_uri_scheme(
      web_context_, std::string(kScheme).c_str(), &DesktopHost::on_scheme_request, scheme_owner_,
      [](gpointer owner) { delete static_cast<DesktopHost**>(owner); });

  content_ = webkit_user_content_manager_new();
  const std::string allow = std::string(kOrigin) + "/*";
  // The list ends with a null pointer. It limits the bridge to pages of our own origin, and the
  // top-frame flag keeps it out of embedded frames.
  const gchar* const allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new(
      std::string(desktop_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
  // Connected before the name is registered, so no message arrives without a receiver. The part
  // after "::" has to be the registered name, which the bridge's transport also posts to.
  g_signal_connect(content_, "script-message-received::launcher",
                   G_CALLBACK(&DesktopHost::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, "launcher");

  // The page is one window of still panels with a few short animations, which the web
  // process paints in software at a fraction of the memory of the compositor: every painting
  // thread of the compositor keeps a graphics context of its own, with its own programs and
  // scratch surfaces for each kind of shadow, filter, mask and gradient the page draws.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // WebKitGTK binds no zoom keys of its own, and nothing here adds any.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  const Rgba& bg = context_.window.background;
  // GdkRGBA runs from 0 to 1, so 51 becomes 0.2. With the window's own colour, the view does not
  // flash another one before the page paints.
  const GdkRGBA colour{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
  webkit_web_view_set_background_color(view_, &colour);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopHost::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&DesktopHost::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&DesktopHost::on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&DesktopHost::on_button_press), this);
  // The window now owns the view, so view_ is a plain pointer that must be cleared when the window
  // goes.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void DesktopHost::show() {
  if (!window_) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  // The origin has no slash at its end, so the page path has to begin with one.
  const std::string uri = std::string(kOrigin) + context_.window.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void DesktopHost::run() {
  // With the window already gone, nothing would be left to stop the loop.
  if (!window_) return;
  // loop_ is set only while run() is active, which tells on_window_destroyed() whether there is a
  // loop to quit.
  loop_ = g_main_loop_new(queue_->context(), FALSE);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
}

bool DesktopHost::is_own_uri(const char* uri) const {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // The parts are compared after parsing, since a prefix test would also accept a longer host that
  // begins with ours. A port or user info makes the URI foreign, even with the right scheme and
  // host.
  const bool own = scheme && host && kScheme == scheme && kHost == host &&
                   g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return own;
}

void DesktopHost::serve(WebKitURISchemeRequest* request) {
  std::optional<Asset> asset;
  // A foreign URI leaves the asset empty and so gets the same 404 as a missing file. An empty path
  // or "/" stands for the start page.
  if (is_own_uri(webkit_uri_scheme_request_get_uri(request))) {
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    asset =
        context_.asset(path.empty() || path == "/" ? std::string_view(context_.window.page) : path);
  }
  static constexpr std::string_view kNotFound = "not found";
  const std::string_view body = asset ? asset->bytes : kNotFound;
  // The bytes are the embedded files (or a literal): they outlive every response.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body.size());
  g_object_unref(stream);
  if (asset) {
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->content_type).c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy goes with the 404 as well, since that body can also be shown as a document.
  soup_message_headers_append(headers, "Content-Security-Policy", csp_.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void DesktopHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer owner) {
  if (DesktopHost* host = *static_cast<DesktopHost**>(owner)) return host->serve(request);
  // A request that outlives the host is still finished, with an error, because it would otherwise
  // stay pending.
  GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window is closed");
  webkit_uri_scheme_request_finish_error(request, gone);
  g_error_free(gone);
}

void DesktopHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  // Only the page of our own origin may call; anything else in the view is ignored.
  if (!host->view_ || !host->is_own_uri(webkit_web_view_get_uri(host->view_))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge posts JSON text, so a value of any other type is dropped. The string is a copy of
  // ours, freed below, so handle_message() must not keep the view it gets.
  char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  if (!text) return;
  host->handle_message(text);
  g_free(text);
}

void DesktopHost::handle_message(std::string_view text) {
  PageMessage message = read_page_message(text);
  // The page matches answers to its calls by id: without one, no call would settle.
  if (message.id.is_null()) return;
  // A responder can outlive this host, so it holds the queue itself. It uses this only inside work
  // on the queue, which the host shuts before it goes.
  std::shared_ptr<MainLoopQueue> queue = queue_;
  auto send = [queue, this](std::string answer) {
    // An answer may be given on another thread, but the view may be touched only on the loop's, so
    // the evaluation is posted.
    queue->post(
        [this, script = desktop_deliver_script(answer)]() mutable { deliver(std::move(script)); });
  };
  auto responder = std::make_shared<MessageResponder>(message.id, std::move(send));
  route_page_message(
      std::move(message), responder, options_.handler, this,
      [this](const std::string& key, const Json& args, std::shared_ptr<pm::Responder> responder) {
        run_shell_operation(key, args, std::move(responder));
      });
}

// Every branch settles the responder, because the page's promise stays pending until then. The
// dialog branches do so when the dialog closes, the others at once.
void DesktopHost::run_shell_operation(const std::string& key, const Json& args,
                                      std::shared_ptr<pm::Responder> responder) {
  if (key == shell_op::event_listen) {
    // Every event goes to the page; the bridge hands it to the handlers it holds.
    responder->resolve("null");
  } else if (key == shell_op::window_minimize) {
    gtk_window_iconify(window_);
    responder->resolve("null");
  } else if (key == shell_op::window_toggle_maximize) {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    responder->resolve("null");
  } else if (key == shell_op::window_start_dragging) {
    // The move follows the press that started it; without one there is nothing to follow.
    if (last_press_)
      gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button),
                                 last_press_->x_root, last_press_->y_root, last_press_->time);
    responder->resolve("null");
  } else if (key == shell_op::window_close) {
    // Answered first, because request_close() may destroy the window and shut the queue. The
    // answer is null even if the close is then refused.
    responder->resolve("null");
    request_close();
  } else if (key == shell_op::dialog_message) {
    const MessageDialogRequest request = read_message_dialog(args);
    // The callback keeps a copy of the request, because the form of the answer depends on it and
    // this function has long returned by then.
    dialogs_.show_message(window_, request, [responder, request](bool yes) {
      responder->resolve(message_dialog_answer(request, yes));
    });
  } else if (key == shell_op::dialog_open) {
    const OpenDialogRequest request = read_open_dialog(args);
    dialogs_.show_open(window_, request,
                       [responder, request](std::vector<std::filesystem::path> paths) {
                         responder->resolve(open_dialog_answer(request, paths));
                       });
  } else {
    // A key without a branch here gets the same text as one refused by shell_operation_refusal().
    responder->reject("Command " + key + " not allowed by ACL");
  }
}

void DesktopHost::deliver(std::string script) {
  // The work may have been queued before the window went; its script is then dropped.
  if (!view_) return;
  // The length is passed along, so no terminator is needed. There is no callback, so the script's
  // result is not looked at.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DesktopHost::send_event(const std::string& name, const Json& payload) {
  // The text is built on the caller's thread and only its evaluation is posted, so the payload
  // need not outlive this call.
  std::string script = desktop_deliver_script(event_message(name, payload));
  queue_->post([this, script = std::move(script)]() mutable { deliver(std::move(script)); });
}

void DesktopHost::close() {
  // Unlike destroy(), this asks on_close_request first, so the window may stay.
  queue_->post([this] { request_close(); });
}

void DesktopHost::destroy() {
  queue_->post([this] { destroy_now(); });
}

void DesktopHost::request_close() {
  if (!window_) return;
  // Without a callback the window closes straight away; a callback that returns false keeps it.
  // Destroying a widget does not emit "delete-event", so the question is not asked twice.
  if (!options_.on_close_request || options_.on_close_request()) destroy_now();
}

void DesktopHost::destroy_now() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void DesktopHost::on_window_destroyed() {
  // Both pointers are cleared before the dialogs are cancelled, since the callbacks run during
  // that step and must not find a window that is going away.
  window_ = nullptr;
  view_ = nullptr;
  dialogs_.cancel_all();
  queue_->shut();
  if (loop_) g_main_loop_quit(loop_);
}

gboolean DesktopHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  // Links and scripts that want another window are refused whatever their target, our own pages
  // included.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    ++host->refused_navigations_;
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // Leaving our origin would replace the launcher's page, so such a navigation is stopped and
    // counted.
    if (!host->is_own_uri(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      ++host->refused_navigations_;
      return TRUE;
    }
  }
  // FALSE leaves the decision to WebKit's default handling, as for navigation within our own
  // origin.
  return FALSE;
}

GtkWidget* DesktopHost::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the launcher has exactly one window
}

void DesktopHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  // A reload sets this back to false, so it describes the load now under way.
  if (event == WEBKIT_LOAD_STARTED) host->page_loaded_ = false;
  if (event == WEBKIT_LOAD_FINISHED) host->page_loaded_ = true;
}

gboolean DesktopHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  // The press is kept for window_start_dragging, which comes later as a message and needs the
  // button, the screen position and the time. GDK reports the second press of a double click as
  // both event types.
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
    host->last_press_ = Press{event->button, static_cast<gint>(event->x_root),
                              static_cast<gint>(event->y_root), event->time};
  return FALSE;  // the page still gets the press
}

gboolean DesktopHost::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<DesktopHost*>(self);
  // The same question as in request_close(), for a close that comes from the window manager. FALSE
  // lets GTK go on to destroy the window.
  const bool close = !host->options_.on_close_request || host->options_.on_close_request();
  return close ? FALSE : TRUE;  // TRUE keeps the window
}

void DesktopHost::on_destroy(GtkWidget*, gpointer self) {
  static_cast<DesktopHost*>(self)->on_window_destroyed();
}

Status run_desktop_host(const AppContext& context, HostOptions options) {
  // A display that is named but cannot be opened leaves the page to the browser, as no
  // display at all does.
  if (!gtk_init_check(nullptr, nullptr)) {
    // gtk_init_check() reports the failure where gtk_init() would end the program, so the headless
    // host can still take over with the same options.
    std::cerr << "the display could not be opened: the page is served headless" << std::endl;
    return run_headless_host(context, std::move(options), 0, std::cout);
  }
  // GTK has to be initialised before the constructor builds its widgets. The host goes out of
  // scope after the loop has ended and then puts back the previous dialogs and shell.
  DesktopHost host(context, std::move(options));
  host.show();
  host.run();
  return {};
}

}  // namespace pm
