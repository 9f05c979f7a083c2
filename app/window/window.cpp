/*
 * Opens a GTK window holding a WebKit view of the given URL and runs the GTK main loop until the
 * window is destroyed. A State on run_window's stack is shared with the signal handlers. The
 * load-changed handler passes on_loaded a WindowProbe after each finished load. The decide-policy
 * handler keeps navigations within the page's origin (scheme, host and port) in the view and sends
 * other links to the default browser. Without VELKA_HAVE_WINDOW, both public functions report that
 * there is no window.
 */
#include "window/window.hpp"

#ifdef VELKA_HAVE_WINDOW
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#endif

namespace velka::window {

#ifdef VELKA_HAVE_WINDOW
namespace {

constexpr const char* kTitle = "Velkaシミュレーター";
constexpr const char* kProductName = "Velkaシミュレーター: 災害時の情報伝達とVelkaプロトコルの効果";
constexpr int kWidth = 1480;
constexpr int kHeight = 920;
constexpr int kMinWidth = 1100;
constexpr int kMinHeight = 700;

// Handlers get this by address; it stays valid because they only fire inside gtk_main, which
// returns before run_window does.
struct State {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string origin;  ///< pages from elsewhere open in the user's browser
  WindowOptions options;
};

struct JsCall {
  std::function<void(std::string)> done;
};

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the JsCall allocated in call_js, so it is freed after done runs.
  std::unique_ptr<JsCall> call(static_cast<JsCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string out;
  if (!value) {
    out = std::string("error: ") + (error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    gchar* json = jsc_value_to_json(value, 0);
    out = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  }
  call->done(std::move(out));
}

WindowProbe probe_of(State& st) {
  WindowProbe p;
  p.title = gtk_window_get_title(GTK_WINDOW(st.window));
  // Reports the default size set in run_window, not the size after a user resize.
  gtk_window_get_default_size(GTK_WINDOW(st.window), &p.width, &p.height);
  p.min_width = kMinWidth;
  p.min_height = kMinHeight;
  if (const gchar* uri = webkit_web_view_get_uri(st.view)) p.uri = uri;
  WebKitWebView* view = st.view;
  GtkWidget* window = st.window;
  // Captures raw view and window pointers, so these functions may only be used until the window
  // closes.
  p.call_js = [view](const std::string& body, std::function<void(std::string)> done) {
    auto* call = new JsCall{std::move(done)};
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_js_done, call);
  };
  p.close = [window] { gtk_widget_destroy(window); };
  return p;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* st = static_cast<State*>(data);
  if (event == WEBKIT_LOAD_FINISHED && st->options.on_loaded) st->options.on_loaded(probe_of(*st));
}

bool is_own(const State& st, std::string_view uri) {
  return uri.starts_with(st.origin) && (uri.size() == st.origin.size() || uri[st.origin.size()] == '/');
}

// The page's exports (chart pictures, CSV files) are blobs the page made itself:
// they are downloads, saved by WebKit in the user's download folder, not links
// for the user's browser, which could not read them.
bool is_own_blob(const State& st, std::string_view uri) {
  return uri.starts_with("blob:") && is_own(st, uri.substr(5));
}

// Source links of a scenario lead to the web: they open in the user's browser,
// the window keeps showing the simulator.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* st = static_cast<State*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Own pages and own blobs load in the view only as navigations; a new-window request is never
  // let through.
  if (!uri || (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own(*st, uri) || is_own_blob(*st, uri))))
    return FALSE;
  // A new-window request for an own page is dropped without opening anything.
  if (!is_own(*st, uri)) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string origin_of(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

bool window_available() {
  // Runs once per process: it names the program before gtk_init_check and caches the result, so a
  // failed display check is not retried.
  static const bool ok = [] {
    g_set_prgname("velka");
    g_set_application_name(kProductName);
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ok;
}

int run_window(const std::string& url, const WindowOptions& options) {
  if (!window_available()) return 1;
  State st;
  st.options = options;
  st.origin = origin_of(url);

  st.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(st.window, "main");
  gtk_window_set_title(GTK_WINDOW(st.window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(st.window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(st.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Destroying the window ends gtk_main, so run_window then returns 0.
  g_signal_connect(st.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  st.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(st.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(st.view, "load-changed", G_CALLBACK(on_load_changed), &st);
  g_signal_connect(st.view, "decide-policy", G_CALLBACK(on_decide_policy), &st);
  gtk_container_add(GTK_CONTAINER(st.window), GTK_WIDGET(st.view));

  webkit_web_view_load_uri(st.view, url.c_str());
  gtk_widget_show_all(st.window);
  gtk_main();
  return 0;
}

#else

bool window_available() { return false; }
int run_window(const std::string&, const WindowOptions&) { return 1; }

#endif

}  // namespace velka::window
