#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "config/app_context.hpp"
#include "platform/services.hpp"
#include "shell/gtk/desktop_host.hpp"
#include "support/temp_dir.hpp"
#include "util/folder_text.hpp"

namespace pm {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context until `done` holds or the cap passes. A heartbeat
// source keeps the blocking iteration from sleeping past the cap.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds cap = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + cap;
  const guint beat = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(beat);
  return ok;
}

struct JsOutcome {
  bool done = false;
  std::string text;
};

// Runs `body` as an async function in the page and answers what it returns, as a string.
std::string run_js(WebKitWebView* view, const std::string& body) {
  auto outcome = std::make_shared<JsOutcome>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<JsOutcome>> held(
            static_cast<std::shared_ptr<JsOutcome>*>(data));
        auto& out = **held;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          out.text = std::string("js error: ") + (error ? error->message : "unknown");
          g_clear_error(&error);
        } else {
          char* text = jsc_value_to_string(value);
          out.text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        out.done = true;
      },
      new std::shared_ptr<JsOutcome>(outcome));
  if (!wait_until([&] { return outcome->done; })) return "timed out";
  return outcome->text;
}

// "ok:<json>" or "err:<text>" for the settled promise of `expression`.
std::string settle(WebKitWebView* view, const std::string& expression) {
  return run_js(view, "return await (" + expression +
                          ").then(v => 'ok:' + JSON.stringify(v), e => 'err:' + e);");
}

// The command handler the page's calls go to: "echo" answers its arguments at once, "later"
// answers them from another thread, everything else is unknown.
struct FakeHandler {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::thread> threads;
  std::atomic<int> close_requests{0};
  std::atomic<bool> allow_close{false};

  ~FakeHandler() {
    for (auto& t : threads) t.join();
  }

  HostOptions options() {
    HostOptions o;
    o.handler = [this](CommandCall call) {
      std::lock_guard lock(mutex);
      names.push_back(call.name);
      if (call.name == "set_install_dir") {
        // Only the command's own reading of its arguments, which answers a raw payload too.
        const CommandDef* def = find_command(call.name);
        auto read = read_args(def->name, def->args, call.args);
        call.responder->reject(read ? "read" : read.error());
        return true;
      }
      const Json args = std::get<Json>(call.args);
      if (call.name == "echo") {
        call.responder->resolve(args.dump());
        return true;
      }
      if (call.name == "later") {
        threads.emplace_back([responder = call.responder, args] {
          responder->resolve(args.dump());
          responder->reject("answered twice");
        });
        return true;
      }
      return false;
    };
    o.on_close_request = [this] {
      ++close_requests;
      return allow_close.load();
    };
    return o;
  }
};

struct Rgb {
  int r, g, b;
};

Rgb pixel_at(GdkPixbuf* shot, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * channels;
  return {p[0], p[1], p[2]};
}

// The page's backdrop: deep black with a faint red light.
bool is_dark(Rgb c) { return c.r <= 0x50 && c.g <= 0x30 && c.b <= 0x30; }

class DesktopWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!display_available()) return;
    // The web view keeps its data and caches under the XDG folders; keep them in the test's.
    // The web processes live until the test program ends, and so does the folder.
    static test::TempDir data;
    for (auto [var, folder] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
      std::filesystem::create_directories(data.path() / folder);
      setenv(var, (data.path() / folder).c_str(), 1);
    }
    // The web processes outlive the test program by a moment; their shader cache would
    // complain about the removed folder.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (!display_available()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(gtk_ready_) << "GTK could not open the display";
    context_ = build_app_context();
  }

  // Opens the window and waits for the page to have loaded.
  std::unique_ptr<DesktopHost> open_window() {
    auto host = std::make_unique<DesktopHost>(context_, handler_.options());
    host->show();
    EXPECT_TRUE(wait_until([&] { return host->page_loaded(); }, 60s)) << "page never loaded";
    return host;
  }

  AppContext context_;
  FakeHandler handler_;
  static inline bool gtk_ready_ = false;
};

TEST_F(DesktopWindowTest, OpensCentredAtItsSizeAndKeepsItsMinimum) {
  auto host = open_window();
  GtkWindow* window = host->gtk_window();
  ASSERT_TRUE(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));

  EXPECT_STREQ(gtk_window_get_title(window), "BY MORVA AMD PORT PC EDITION");
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_resizable(window));
  ASSERT_TRUE(gtk_window_get_icon(window));
  EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(window)), 64);

  EXPECT_TRUE(wait_until([&] {
    return gdk_window_get_width(gdk) == 1280 && gdk_window_get_height(gdk) == 760;
  })) << gdk_window_get_width(gdk)
      << "x" << gdk_window_get_height(gdk);

  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk),
                           &area);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  EXPECT_NEAR(x, area.x + (area.width - 1280) / 2, 2);
  EXPECT_NEAR(y, area.y + (area.height - 760) / 2, 2);

  // The minimum as the window manager sees it (WM_NORMAL_HINTS: flags, 4 unused, min w, min h).
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  ASSERT_TRUE(gdk_property_get(gdk, gdk_atom_intern_static_string("WM_NORMAL_HINTS"), GDK_NONE, 0,
                               18 * 4, FALSE, &type, &format, &length, &data));
  ASSERT_EQ(format, 32);
  ASSERT_GE(length / static_cast<gint>(sizeof(long)), 7);
  const long* hints = reinterpret_cast<const long*>(data);
  EXPECT_TRUE(hints[0] & (1L << 4)) << "no minimum size flag";
  EXPECT_EQ(hints[5], 1040);
  EXPECT_EQ(hints[6], 640);
  g_free(data);

  // Asked for less than the minimum, the window stops at it.
  gtk_window_resize(window, 600, 400);
  EXPECT_TRUE(wait_until([&] {
    return gdk_window_get_width(gdk) == 1040 && gdk_window_get_height(gdk) == 640;
  })) << gdk_window_get_width(gdk)
      << "x" << gdk_window_get_height(gdk);
}

TEST_F(DesktopWindowTest, PaintsThePageOnTheDarkBackground) {
  auto host = open_window();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(host->gtk_window()));
  const int w = 1280, h = 760;
  EXPECT_TRUE(wait_until([&] {
    return run_js(host->web_view(),
                  "const img = document.querySelector('img');"
                  "return String(img.complete && img.naturalWidth === 64);") == "true";
  })) << "the logo never loaded";
  GdkPixbuf* shot = nullptr;
  // The page has painted once its light title text shows in the top-left corner.
  auto shows = [&](int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& match) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (match(pixel_at(shot, x, y))) return true;
    return false;
  };
  const bool painted = wait_until([&] {
    if (shot) g_object_unref(shot);
    shot = gdk_pixbuf_get_from_window(gdk, 0, 0, w, h);
    return shot &&
           shows(0, 64, 700, 200, [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; });
  });
  ASSERT_TRUE(shot);
  const auto artifacts =
      std::filesystem::path(PM_TEST_SOURCE_DIR).parent_path() / "test-artifacts";
  std::filesystem::create_directories(artifacts);
  gdk_pixbuf_save(shot, (artifacts / "desktop_window.png").c_str(), "png", nullptr, nullptr);
  EXPECT_TRUE(painted) << "the page text never showed";

  // Beside the views, only the page's dark backdrop shows: nothing is left unpainted or white.
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {w - 20, 80}, {w - 20, h / 2}, {w - 20, h - 10}, {w - 10, h - 10}}) {
    Rgb c = pixel_at(shot, x, y);
    EXPECT_TRUE(is_dark(c)) << x << "," << y << ": " << c.r << " " << c.g << " " << c.b;
  }
  g_object_unref(shot);
}

TEST_F(DesktopWindowTest, BridgeCallsReachTheHandlerAndTheAccessList) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();
  const std::string L = "window.__LAUNCHER__";

  EXPECT_EQ(settle(view, L + ".invoke('nope')"), "err:Command nope not found");
  EXPECT_EQ(settle(view, L + ".invoke('Echo', {})"), "err:Command Echo not found");
  EXPECT_EQ(settle(view, L + ".invoke('echo', {tag: 'v1', n: [1, true, null]})"),
            "ok:{\"tag\":\"v1\",\"n\":[1,true,null]}");
  EXPECT_EQ(settle(view, L + ".invoke('echo')"), "ok:null");
  // An answer from a task thread arrives; a second answer of the same call is dropped.
  EXPECT_EQ(settle(view, L + ".invoke('later', {x: 'é \\u2028 </script>'})"),
            "ok:{\"x\":\"é \u2028 </script>\"}");

  EXPECT_EQ(settle(view, L + ".window.toggleMaximize()"), "ok:undefined");
  EXPECT_EQ(settle(view, L + ".window.startDragging()"), "ok:undefined");
  EXPECT_EQ(settle(view, L + ".shell('window:toggle_maximize')"), "ok:null");
  for (const char* key :
       {"dialog:save", "opener:open_url", "window:set_size", "window:hide", "window:set_position"})
    EXPECT_EQ(settle(view, L + ".shell('" + key + "', {})"),
              std::string("err:Command ") + key + " not allowed by ACL");

  // The bridge cannot be replaced, and its entry point for the host stays out of sight.
  EXPECT_EQ(
      run_js(view,
             "try { window.__LAUNCHER__ = null; } catch (e) {}"
             "try { window.__LAUNCHER__.invoke = null; } catch (e) {}"
             "return [typeof window.__LAUNCHER__.invoke, Object.isFrozen(window.__LAUNCHER__),"
             " Object.keys(window).includes('__LAUNCHER_DELIVER__')].join();"),
      "function,true,false");
  std::lock_guard lock(handler_.mutex);
  // The page's own start-up asks first; it stops when the test handler knows no state.
  std::vector<std::string> names;
  for (const auto& n : handler_.names)
    if (n != "give_default_picture" && n != "get_state") names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"nope", "Echo", "echo", "echo", "later"}));
}

// JavaScript writes a lone surrogate as an escape that the JSON reader refuses: in a chosen
// folder it still reaches the command, which refuses the folder as from every host, and a call
// whose arguments cannot be read otherwise is answered all the same.
TEST_F(DesktopWindowTest, ALoneSurrogateInAChosenFolderGetsTheFoldersRefusal) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();
  const std::string L = "window.__LAUNCHER__";
  EXPECT_EQ(settle(view, L + ".invoke('set_install_dir', {dir: '/juegos/\\ud800'})"),
            "err:" + std::string(kFolderNotUnicodeText));
  EXPECT_EQ(settle(view, L + ".invoke('set_install_dir', {dir: '/juegos/\\ud83d\\ude00'})"),
            "err:read");
  EXPECT_EQ(settle(view, L + ".dialog.open({defaultPath: '/juegos/\\udc00'})"),
            "err:the call could not be read");
}

TEST_F(DesktopWindowTest, EventsFromAnyThreadReachTheListeners) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();
  EXPECT_EQ(run_js(view,
                   "window.seen = [];"
                   "await window.__LAUNCHER__.listen('install-progress', p => seen.push(p));"
                   "return 'listening';"),
            "listening");
  std::thread sender([&] {
    send_event("install-progress", Json{{"done", 1}, {"total", 2}, {"note", "\"</script>\u2028"}});
    send_event("game-closed", Json("nobody listens"));
    send_event("install-progress", Json(nullptr));
  });
  sender.join();
  std::string seen;
  EXPECT_TRUE(wait_until([&] {
    seen = run_js(view, "return JSON.stringify(window.seen);");
    return seen != "[]" && seen.find("null") != std::string::npos;
  })) << seen;
  EXPECT_EQ(seen, "[{\"done\":1,\"total\":2,\"note\":\"\\\"</script>\u2028\"},null]");
}

TEST_F(DesktopWindowTest, ServesOnlyThePageFilesUnderItsPolicy) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();
  EXPECT_EQ(run_js(view,
                   "const probe = (src) => new Promise((done) => {"
                   "  const img = new Image();"
                   "  img.onload = () => done('loaded'); img.onerror = () => done('failed');"
                   "  img.src = src; });"
                   "return [await probe('/logo-mark.png'), await probe('/logo.png'),"
                   " await probe('/nope.png'), await probe('/icons/icon.ico')].join();"),
            "loaded,loaded,failed,failed");
  // The policy came with the page: inline script does not run.
  EXPECT_EQ(run_js(view,
                   "const s = document.createElement('script');"
                   "s.textContent = 'window.inlineRan = true;';"
                   "document.head.appendChild(s);"
                   "return String(window.inlineRan === true);"),
            "false");
  // The page keeps its language in the browser storage of its origin.
  EXPECT_EQ(
      run_js(view, "localStorage.setItem('lang', 'en'); return localStorage.getItem('lang');"),
      "en");
  // The style sheet came with it: the page's own ground colour.
  EXPECT_EQ(run_js(view, "return getComputedStyle(document.body).backgroundColor;"),
            "rgb(5, 5, 10)");
}

TEST_F(DesktopWindowTest, NavigationStaysOnThePage) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();
  run_js(view, "window.marker = 'still here'; return '';");
  int refused = host->refused_navigations();
  auto refuses = [&](const std::function<void()>& navigate) {
    navigate();
    return wait_until([&] { return host->refused_navigations() == refused + 1; }) &&
           (refused = host->refused_navigations(), true);
  };
  EXPECT_TRUE(
      refuses([&] { run_js(view, "location.href = 'https://example.invalid/'; return '';"); }));
  EXPECT_TRUE(refuses([&] { webkit_web_view_load_uri(view, "file:///etc/hostname"); }));
  EXPECT_TRUE(refuses([&] { webkit_web_view_load_uri(view, "pellmar://app.other/index.html"); }));
  EXPECT_TRUE(refuses([&] { webkit_web_view_load_uri(view, "pellmar://app:8080/index.html"); }));
  EXPECT_TRUE(refuses([&] {
    run_js(view,
           "const a = document.createElement('a'); a.href = '/index.html';"
           "a.target = '_blank'; document.body.appendChild(a); a.click(); return '';");
  }));
  EXPECT_EQ(run_js(view, "return String(window.open('/index.html') === null);"), "true");
  EXPECT_EQ(run_js(view, "return window.marker + ' ' + location.href;"),
            "still here pellmar://app/index.html");

  // The page's own origin is not refused.
  int finished = 0;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                   }),
                   &finished);
  webkit_web_view_load_uri(view, "pellmar://app/index.html?again");
  EXPECT_TRUE(wait_until([&] { return finished == 1; }));
  EXPECT_EQ(run_js(view, "return location.search + (window.marker || '');"), "?again");
  g_signal_handlers_disconnect_by_data(view, &finished);
}

TEST_F(DesktopWindowTest, CloseRequestsAskTheHandler) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();

  // Refused: from the page's close button and from the window manager.
  EXPECT_EQ(settle(view, "window.__LAUNCHER__.window.close()"), "ok:undefined");
  gtk_window_close(host->gtk_window());
  EXPECT_TRUE(wait_until([&] { return handler_.close_requests == 2; }));
  EXPECT_FALSE(host->window_gone());

  // Refused again from another thread, then accepted: the window goes and the loop ends.
  std::thread([&] { host->close(); }).join();
  EXPECT_TRUE(wait_until([&] { return handler_.close_requests == 3; }));
  EXPECT_FALSE(host->window_gone());
  handler_.allow_close = true;
  gtk_window_close(host->gtk_window());
  EXPECT_TRUE(wait_until([&] { return host->window_gone(); }));
  EXPECT_EQ(handler_.close_requests, 4);
  host->run();                              // returns at once: there is no window to wait for
  send_event("install-progress", Json(1));  // nowhere to go, and harmless
}

TEST_F(DesktopWindowTest, DestroyFromAnotherThreadEndsTheLoop) {
  auto host = open_window();
  EXPECT_EQ(current_shell(), host.get());
  std::thread destroyer([&] { host->main_window().destroy(); });
  host->run();
  destroyer.join();
  EXPECT_TRUE(host->window_gone());
  EXPECT_EQ(handler_.close_requests, 0) << "destroying is not a close request";
  host.reset();
  EXPECT_EQ(current_shell(), nullptr);
}

GtkDialog* find_dialog() {
  GtkDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_DIALOG(w->data);
  g_list_free(all);
  return found;
}

TEST_F(DesktopWindowTest, DialogsAreNativeAndAnswerThePageAndTasks) {
  auto host = open_window();
  WebKitWebView* view = host->web_view();

  auto ask = [&](const std::string& expression, gint response) {
    webkit_web_view_evaluate_javascript(
        view,
        ("window.__LAUNCHER__." + expression + ".then(v => document.title = 'ok:' + " +
         "JSON.stringify(v), e => document.title = 'err:' + e); 0")
            .c_str(),
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    GtkDialog* dialog = nullptr;
    EXPECT_TRUE(wait_until([&] { return (dialog = find_dialog()) != nullptr; }));
    if (!dialog) return std::string("no dialog");
    const std::string text = [&] {
      if (!GTK_IS_MESSAGE_DIALOG(dialog)) return std::string();
      gchar* t = nullptr;
      g_object_get(dialog, "text", &t, nullptr);
      std::string s = t ? t : "";
      g_free(t);
      return s;
    }();
    const std::string title =
        gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
    gtk_dialog_response(dialog, response);
    std::string settled;
    EXPECT_TRUE(wait_until([&] {
      settled = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
      return settled.starts_with("ok:") || settled.starts_with("err:");
    }));
    // The view learns the page's title a moment after the page sets it: wait for the cleared
    // one, or the next question would read this answer.
    run_js(view, "document.title = ''; return '';");
    EXPECT_TRUE(wait_until([&] {
      const gchar* now = webkit_web_view_get_title(view);
      return !now || !*now;
    }));
    return title + "|" + text + "|" + settled;
  };
  EXPECT_EQ(ask("dialog.ask('¿Borrar?', {title: 'PEllmar Morva', kind: 'warning', okLabel: 'Sí',"
                " cancelLabel: 'No'})",
                GTK_RESPONSE_YES),
            "PEllmar Morva|¿Borrar?|ok:true");
  EXPECT_EQ(ask("dialog.ask('¿Borrar?')", GTK_RESPONSE_NO), "|¿Borrar?|ok:false");
  EXPECT_EQ(ask("dialog.ask('¿Borrar?')", GTK_RESPONSE_DELETE_EVENT), "|¿Borrar?|ok:false");
  EXPECT_EQ(ask("dialog.message('Hecho', {title: 'T'})", GTK_RESPONSE_OK), "T|Hecho|ok:undefined");
  EXPECT_EQ(ask("dialog.open({title: 'Carpeta', directory: true})", GTK_RESPONSE_CANCEL),
            "Carpeta||ok:null");

  // A task thread blocks on the Dialogs service until the person answers.
  ASSERT_TRUE(services().dialogs);
  std::atomic<int> asked{-1};
  std::thread task([&] { asked = services().dialogs->ask("Pregunta", "¿Seguir?") ? 1 : 0; });
  GtkDialog* dialog = nullptr;
  EXPECT_TRUE(wait_until([&] { return (dialog = find_dialog()) != nullptr; }));
  if (dialog) gtk_dialog_response(dialog, GTK_RESPONSE_YES);
  EXPECT_TRUE(wait_until([&] { return asked != -1; }));
  task.join();
  EXPECT_EQ(asked, 1);

  // A question still open when the window goes counts as No, and later ones answer at once.
  std::atomic<int> pending{-1};
  std::thread waiting([&] { pending = services().dialogs->ask("Pregunta", "¿Seguir?") ? 1 : 0; });
  EXPECT_TRUE(wait_until([&] { return find_dialog() != nullptr; }));
  Dialogs* dialogs = services().dialogs;
  host->destroy();
  EXPECT_TRUE(wait_until([&] { return host->window_gone() && pending != -1; }));
  waiting.join();
  EXPECT_EQ(pending, 0);
  EXPECT_FALSE(dialogs->pick_folder("Carpeta").has_value());
}

}  // namespace
}  // namespace pm
