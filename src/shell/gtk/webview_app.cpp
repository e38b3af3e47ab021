// The running application on GTK 3 + WebKitGTK 4.1: one web context, the configured windows
// with their web views, the page served from memory, the command bridge, events, downloads and
// the automation hook for WebKitWebDriver. Everything here runs on the main thread unless a
// function says otherwise.
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/folders.h"
#include "platform/tasks.h"
#include "shell/app.h"
#include "shell/core/bridge.h"
#include "shell/core/bridge_pieces.h"
#include "shell/core/downloads.h"
#include "shell/core/navigation.h"
#include "shell/gtk/webview_keys.h"

namespace shell {
namespace {

// Runs `fn` on the main thread: at once when called there, else from the main loop.
void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A reference that callbacks carry across threads: its copies share it, and the last one to
// go gives it back on the main thread, the only thread that may release WebKit's objects.
template <class T>
class MainRef {
 public:
  // Takes over a reference the caller holds.
  MainRef(T* owned, void (*unref)(T*))
      : p_(owned, [unref](T* p) { run_on_main([p, unref] { unref(p); }); }) {}
  T* get() const { return p_.get(); }

 private:
  std::shared_ptr<T> p_;
};

// A new reference to a GObject.
template <class T>
MainRef<T> hold_object(T* object) {
  return MainRef<T>(static_cast<T*>(g_object_ref(object)), [](T* p) { g_object_unref(p); });
}

std::filesystem::path download_dir() {
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d != nullptr && *d) {
    return d;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home) return home;
  return ".";
}

class WindowImpl : public Window {
 public:
  WindowImpl(std::string label, GtkWindow* window, WebKitWebView* view, bool bridge)
      : label_(std::move(label)), window_(window), view_(view), bridge_(bridge) {}

  types::Status set_icon(const Image& image) override {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      return types::fail("icon pixels do not match its size");
    }
    g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    if (pixbuf == nullptr) return types::fail("icon pixels cannot be made into a picture");
    // GDK on X11 stops at the first icon of its list that does not fit into one X request,
    // which a 512 x 512 picture does not; so a copy scaled to 256 pixels goes first.
    g_autoptr(GdkPixbuf) small = nullptr;
    if (image.width > 256 || image.height > 256) {
      const double scale = 256.0 / std::max(image.width, image.height);
      small = gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(image.width * scale)),
                                      std::max(1, static_cast<int>(image.height * scale)),
                                      GDK_INTERP_BILINEAR);
    }
    // The list only borrows the pictures; the window takes its own references.
    g_autoptr(GList) icons = nullptr;
    if (small != nullptr) icons = g_list_append(icons, small);
    icons = g_list_append(icons, pixbuf);
    gtk_window_set_icon_list(window_, icons);
    return types::ok_status();
  }

  const std::string& label() const { return label_; }
  WebKitWebView* view() const { return view_; }
  bool has_bridge() const { return bridge_; }

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool bridge_;
};

class Shell;

// What commands may ask of the running application; any thread.
class ShellAppHandle : public platform::AppHandle {
 public:
  ShellAppHandle(Shell* shell, std::string identifier)
      : shell_(shell), identifier_(std::move(identifier)) {}
  types::Status emit(std::string_view event, std::string payload_json) override;
  types::Result<std::filesystem::path> app_data_dir() const override {
    const auto base = platform::roaming_data_dir();
    if (!base) return types::fail("no roaming application-data folder");
    return *base / identifier_;
  }

 private:
  Shell* shell_;
  const std::string identifier_;
};

// The running application. Made once and never destroyed: the process ends with the window.
class Shell : public App {
 public:
  Shell(AppContext context, lib::AppState state, SetupHook setup, CommandHandler handler,
        bool automation)
      : context_(std::move(context)),
        state_(std::move(state)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        automation_(automation),
        token_(bridge::new_token()),
        ready_mode_(env_text("QUILLMERE_EXIT_WHEN_READY")) {
    handle_ = std::make_shared<ShellAppHandle>(this, context_.config.identifier);
  }

  Window* window(std::string_view label) override {
    for (auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  types::Result<Image> decode_png(std::span<const std::uint8_t> png) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) return error_failure(error);
    if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error)) {
      gdk_pixbuf_loader_close(loader, nullptr);
      return error_failure(error);
    }
    if (!gdk_pixbuf_loader_close(loader, &error)) return error_failure(error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // the loader's own
    if (pixbuf == nullptr) return types::fail("the picture holds no image");
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (rgba == nullptr) return types::fail("the picture cannot be converted to RGBA");
    Image image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
      const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
    }
    return image;
  }

  const AssetSet& assets() const override { return *context_.assets; }

  // Creates the web context and every configured window, then calls the setup hook.
  void start() {
    create_web_context();
    for (const WindowConfig& config : context_.config.windows) create_window(config);
    if (setup_) (void)setup_(*this);
  }

  // Any thread: hands `event` to the page listeners of every window with the bridge.
  void emit(std::string event, std::string payload) {
    std::string script = bridge::event_script(event, payload);
    run_on_main([this, script = std::move(script)] {
      for (auto& w : windows_) {
        if (!w->has_bridge()) continue;
        webkit_web_view_evaluate_javascript(w->view(), script.data(),
                                            static_cast<gssize>(script.size()), bridge::kWorld,
                                            nullptr, nullptr, nullptr, nullptr);
      }
    });
  }

 private:
  static std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
  }

  static types::Failure error_failure(const GError* error) {
    return types::fail(error != nullptr ? error->message : "unknown error");
  }

  void create_web_context() {
    g_autoptr(WebKitWebsiteDataManager) data = nullptr;
    if (const auto base = platform::roaming_data_dir()) {
      const std::string& id = context_.config.identifier;
      const std::string data_dir = (*base / id / "webview").string();
      const std::string cache_dir =
          (std::filesystem::path(g_get_user_cache_dir()) / id / "webview").string();
      data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                             "base-cache-directory", cache_dir.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    // The page comes from memory; keeping no page cache saves memory and changes nothing else.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context_, std::string(kAppScheme).c_str(),
                                           &Shell::on_scheme_request, this, nullptr);
    g_signal_connect(web_context_, "download-started", G_CALLBACK(&Shell::on_download_started),
                     this);
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(&Shell::on_automation_started), this);
    }
  }

  bool bridge_for(const std::string& label) const {
    for (const Capability& c : context_.config.capabilities) {
      for (const std::string& w : c.windows) {
        if (w == label) return true;
      }
    }
    return false;
  }

  void create_window(const WindowConfig& config) {
    const bool bridge = bridge_for(config.label);
    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    if (bridge) install_bridge(ucm);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm,
                     "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_ended),
                     this);
    // A key press that the page and WebKit leave unhandled comes back to the web view's
    // handlers after its own; undo and redo are among them.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(&Shell::on_unhandled_key), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_widget_set_size_request(window, config.min_width, config.min_height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
    if (config.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing the window ends the process at once; a close the page or the driver asks for
    // takes the same road.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

    windows_.push_back(
        std::make_unique<WindowImpl>(config.label, GTK_WINDOW(window), view, bridge));
    if (context_.default_icon_png) {
      if (auto image = decode_png(*context_.default_icon_png)) {
        (void)windows_.back()->set_icon(*image);
      }
    }
    const std::string uri = std::string(kAppOrigin) + "/" + config.start_page;
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
  }

  // The handler lives in a private script world; both scripts go only into the top frame of
  // pages of the app's own origin.
  void install_bridge(WebKitUserContentManager* ucm) {
    const std::string allow = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const std::string page = bridge::page_script();
    const std::string relay = bridge::relay_script(token_);
    g_autoptr(WebKitUserScript) page_script =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    g_autoptr(WebKitUserScript) relay_script = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::kWorld, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, relay_script);
    webkit_user_content_manager_add_script(ucm, page_script);
    const std::string signal =
        std::string("script-message-with-reply-received::") + bridge::kHandler;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&Shell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, bridge::kHandler,
                                                                           bridge::kWorld);
    const std::string piece_signal =
        std::string("script-message-with-reply-received::") + bridge::kPieceHandler;
    g_signal_connect(ucm, piece_signal.c_str(), G_CALLBACK(&Shell::on_piece_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        ucm, bridge::kPieceHandler, bridge::kWorld);
  }

  // --- serving the page -------------------------------------------------------------------

  // Each request is answered from a task; the answer goes back on the main thread.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto held = hold_object(request);
    const std::string asset_path = path ? path : "";
    const types::Status started =
        platform::spawn_task([held, asset_path, assets = self->context_.assets] {
          auto served = std::make_shared<types::Result<ServedAsset>>(assets->serve(asset_path));
          run_on_main([held, served] { finish_request(held.get(), *served); });
        });
    if (!started) {
      // No thread to spare: serve it here rather than leave the request hanging.
      finish_request(request, self->context_.assets->serve(asset_path));
    }
  }

  static void finish_request(WebKitURISchemeRequest* request,
                             const types::Result<ServedAsset>& served) {
    int status = 200;
    std::string type;
    g_autoptr(GBytes) body = nullptr;
    if (served) {
      type = served->content_type;
      body = g_bytes_new(served->body.data(), served->body.size());
    } else {
      status = 500;
      type = "text/plain";
      body = g_bytes_new(served.error().data(), served.error().size());
    }
    const gsize size = g_bytes_get_size(body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
  }

  // --- the bridge -----------------------------------------------------------------------------

  // What the relay posted; empty when it is no string.
  static std::string message_text(JSCValue* value) {
    std::string message;
    if (jsc_value_is_string(value)) {
      g_autofree gchar* text = jsc_value_to_string(value);
      message = text;
    }
    return message;
  }

  using HeldReply = MainRef<WebKitScriptMessageReply>;
  using HeldContext = MainRef<JSCContext>;

  static HeldReply hold_reply(WebKitScriptMessageReply* reply) {
    return HeldReply(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const std::string message = message_text(value);
    const auto js = hold_object(jsc_value_get_context(value));
    const HeldReply held = hold_reply(reply);
    lib::Reply answer(
        [self, held, js](bool ok, std::string text) {
          run_on_main([self, held, js, ok, text = std::move(text)] {
            if (ok) {
              self->resolve_call(held.get(), js.get(), text);
            } else {
              webkit_script_message_reply_return_error_message(
                  held.get(), bridge::failure_literal(text).c_str());
            }
          });
        },
        [self, held, js](std::size_t count, lib::Reply::MakePart make) {
          self->resolve_call_in_parts(held, js, count, std::move(make));
        });
    bridge::deliver(message, self->token_, std::move(answer),
                    [self](lib::PageCall call) { return self->dispatch(std::move(call)); });
    return TRUE;
  }

  // Replies to a call with the JSON text `json`. An ASCII text stays one byte per character in
  // the engine, which halves what crosses to the web process; a large one is kept for the relay
  // to ask for in pieces, and the reply names it.
  void resolve_call(WebKitScriptMessageReply* reply, JSCContext* js, std::string_view json) {
    if (!bridge::crosses_in_pieces(json.size())) {
      const std::string ascii = bridge::ascii_json(json);
      return_string(reply, js, g_bytes_new(ascii.data(), ascii.size()));
      return;
    }
    const std::string name = pieces_.put(bridge::ascii_pieces(json), g_get_monotonic_time());
    forget_pieces_later();
    reply_with_pieces(reply, js, name);
  }

  // Replies to a call with the JSON text of `count` parts made by `make`. They are made and cut
  // into pieces on other threads; the call is answered as soon as the answer is known to cross
  // in pieces, and each piece can be handed out from the moment it is converted, while later
  // parts are still being made.
  void resolve_call_in_parts(const HeldReply& reply, const HeldContext& js, std::size_t count,
                             lib::Reply::MakePart make) {
    // The answer's name, known once it crosses in pieces; touched on the main thread only.
    auto name = std::make_shared<std::string>();
    bridge::PieceSink sink{
        [this, reply, js](std::string json) {
          run_on_main([this, reply, js, json = std::move(json)] {
            resolve_call(reply.get(), js.get(), json);
          });
        },
        [this, reply, js, name] {
          run_on_main([this, reply, js, name] {
            *name = pieces_.open(g_get_monotonic_time());
            forget_pieces_later();
            reply_with_pieces(reply.get(), js.get(), *name);
          });
        },
        [this, name](std::size_t index, std::string piece) {
          run_on_main([this, name, index, piece = std::move(piece)]() mutable {
            pieces_.add(*name, index, std::move(piece));
          });
        },
        [this, name](std::size_t pieces) {
          run_on_main([this, name, pieces] { pieces_.close(*name, pieces); });
        },
    };
    auto work = [make = std::move(make), sink, count] { bridge::make_pieces(count, make, sink); };
    // Without a thread to spare the parts are made here; the answer is the same.
    if (!platform::spawn_task(work)) work();
  }

  void reply_with_pieces(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& name) {
    g_autoptr(JSCValue) v = jsc_value_new_from_json(js, bridge::pieces_reply(name).c_str());
    webkit_script_message_reply_return_value(reply, v);
  }

  // Unasked pieces are dropped once their time is up.
  void forget_pieces_later() {
    g_timeout_add_seconds(
        static_cast<guint>(bridge::PieceStore::kLifetime / G_USEC_PER_SEC) + 1,
        [](gpointer data) -> gboolean {
          static_cast<Shell*>(data)->pieces_.forget_expired(g_get_monotonic_time());
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Replies with the text in `bytes` as a string; takes over `bytes` and lets go of it and the
  // value before returning.
  static void return_string(WebKitScriptMessageReply* reply, JSCContext* js, GBytes* bytes) {
    g_autoptr(GBytes) owned = bytes;
    g_autoptr(JSCValue) v = jsc_value_new_string_from_bytes(js, owned);
    webkit_script_message_reply_return_value(reply, v);
  }

  // The relay asks for one piece of a large answer: "<token>\n<name>\n<index>". A piece still
  // being made is answered once it has been added; no more pieces, with null.
  static gboolean on_piece_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const std::string message = message_text(value);
    const auto js = hold_object(jsc_value_get_context(value));
    const HeldReply held = hold_reply(reply);
    self->pieces_.ask(message, self->token_, g_get_monotonic_time(),
                      [self, held, js](bridge::PieceAnswer answer) {
                        self->answer_piece(held.get(), js.get(), std::move(answer));
                      });
    return TRUE;
  }

  void answer_piece(WebKitScriptMessageReply* reply, JSCContext* js, bridge::PieceAnswer answer) {
    using Kind = bridge::PieceAnswer::Kind;
    if (answer.kind == Kind::kRefused) {
      webkit_script_message_reply_return_error_message(
          reply, bridge::failure_literal(bridge::kRefusedText).c_str());
      return;
    }
    if (answer.kind == Kind::kEnd) {
      g_autoptr(JSCValue) v = jsc_value_new_null(js);
      webkit_script_message_reply_return_value(reply, v);
      return;
    }
    if (std::optional<std::string> rejection = bridge::piece_rejection_text(answer.piece)) {
      answer.piece = std::string();  // not held twice
      webkit_script_message_reply_return_error_message(reply, rejection->c_str());
    } else {
      auto* held = new std::string(std::move(answer.piece));
      return_string(reply, js,
                    g_bytes_new_with_free_func(
                        held->data(), held->size(),
                        [](gpointer p) { delete static_cast<std::string*>(p); }, held));
    }
    // The answer has gone; without this the process would keep the pages of its records,
    // parts and pieces (tens of megabytes) as free heap for good.
    if (pieces_.size() == 0) malloc_trim(0);
  }

  bool dispatch(lib::PageCall call) {
    if (ready_mode_ == "1" || ready_mode_ == "frame") watch_start_answer(call);
    return handler_(std::move(call), state_, handle_);
  }

  // Benchmark mode (QUILLMERE_EXIT_WHEN_READY): once the page's three start commands are
  // answered and the page has applied them, the process ends, so launch-to-ready can be timed
  // from outside. "1": applied means the page's document changed after the answers (or a frame
  // passed, should the change have come first); "frame": the next animation frame was drawn.
  // An answer in pieces has reached the page only with its reply event, which comes after the
  // watch has been set up: the relay asks for the pieces once it has the reply to the call.
  void watch_start_answer(lib::PageCall& call) {
    static const std::set<std::string> kStart = {"get_settings", "list_projects", "list_builds"};
    if (!kStart.contains(call.name)) return;
    lib::Reply inner = call.reply;
    const auto answered = [this, name = call.name](bool in_pieces) {
      run_on_main([this, name, in_pieces] {
        start_answered_.insert(name);
        if (in_pieces) ++start_in_pieces_;
        if (start_answered_.size() != kStart.size() || windows_.empty()) return;
        static constexpr std::string_view kDelivered = R"js(await new Promise((done) => {
            let left = pieces;
            const seen = () => { if (--left <= 0) { window.removeEventListener("quillmere-bridge:reply", seen); done(); } };
            if (left > 0) window.addEventListener("quillmere-bridge:reply", seen); else done();
          });
          )js";
        static constexpr std::string_view kApplied = R"js(await new Promise((done) => {
            const seen = new MutationObserver(() => { seen.disconnect(); done(); });
            seen.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
            requestAnimationFrame(() => { seen.disconnect(); done(); });
          });)js";
        static constexpr std::string_view kFrame =
            "await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";
        const std::string script =
            std::string(kDelivered).append(ready_mode_ == "frame" ? kFrame : kApplied);
        webkit_web_view_call_async_javascript_function(
            windows_.front()->view(), script.data(), static_cast<gssize>(script.size()),
            g_variant_new_parsed("{'pieces': <%i>}", start_in_pieces_), bridge::kWorld, nullptr,
            nullptr,
            +[](GObject*, GAsyncResult*, gpointer) {
              std::fflush(nullptr);
              _exit(0);
            },
            nullptr);
      });
    };
    call.reply = lib::Reply(
        [inner, answered](bool ok, std::string text) {
          const bool in_pieces = ok && bridge::crosses_in_pieces(text.size());
          ok ? inner.resolve(std::move(text)) : inner.reject(std::move(text));
          answered(in_pieces);
        },
        [inner, answered](std::size_t count, lib::Reply::MakePart make) {
          if (count == 0) {
            inner.resolve_parts(0, std::move(make));
            return answered(false);
          }
          // Answered once the last part is made: its pieces are added after that.
          struct Tally {
            std::atomic<std::size_t> made{0}, bytes{0};
          };
          auto tally = std::make_shared<Tally>();
          inner.resolve_parts(count,
                              [make = std::move(make), tally, count, answered](std::size_t i) {
                                std::string part = make(i);
                                tally->bytes += part.size();
                                if (++tally->made == count)
                                  answered(bridge::crosses_in_pieces(tally->bytes));
                                return part;
                              });
        });
  }

  // --- navigation, downloads, automation --------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && navigation_allowed(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const char* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        const std::string_view u = uri != nullptr ? uri : "";
        if (is_app_uri(u)) return FALSE;
        // The top frame shows only the app's own pages; a blob there can only be a download.
        if (u.starts_with("blob:")) {
          webkit_policy_decision_download(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      default: return FALSE;
    }
  }

  static gboolean on_unhandled_key(GtkWidget* view, GdkEventKey* event, gpointer) {
    const char* command =
        editing_command_for_key(event->keyval, static_cast<GdkModifierType>(event->state));
    if (command == nullptr) return FALSE;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
    return TRUE;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Shell::on_decide_destination),
                     nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::filesystem::path dir = download_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path target =
        free_destination(dir, safe_file_name(suggested != nullptr ? suggested : ""));
    g_autofree gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      webkit_download_cancel(download);
      return TRUE;
    }
    // Should the name be taken meanwhile, the download fails instead of overwriting.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<Shell*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.package.name.c_str());
    const SemVer& v = self->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                        static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    return self->windows_.empty() ? nullptr : self->windows_.front()->view();
  }

  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer) {
    std::fprintf(stderr, "quillmere: the web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or stopped");
  }

  AppContext context_;
  lib::AppState state_;
  SetupHook setup_;
  CommandHandler handler_;
  bool automation_;
  std::string token_;
  std::string ready_mode_;
  std::set<std::string> start_answered_;
  int start_in_pieces_ = 0;
  bridge::PieceStore pieces_;
  platform::AppHandlePtr handle_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<WindowImpl>> windows_;
};

types::Status ShellAppHandle::emit(std::string_view event, std::string payload_json) {
  shell_->emit(std::string(event), std::move(payload_json));
  return types::ok_status();
}

}  // namespace

Builder& Builder::manage(lib::AppState state) {
  state_ = std::move(state);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

types::Status Builder::run(AppContext context, int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
  }
  if (!state_) return types::fail("no application state was registered");
  if (!handler_) return types::fail("no command handler was registered");
  if (!context.assets) return types::fail("the context holds no assets");
  if (!gtk_init_check(&argc, &argv)) return types::fail("cannot open the display");

  auto* shell = new Shell(std::move(context), std::move(*state_), std::move(setup_),
                          std::move(handler_), automation);
  g_idle_add(
      [](gpointer data) -> gboolean {
        static_cast<Shell*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      shell);
  gtk_main();
  // The window is gone: end now, abandoning running tasks and child processes.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace shell
