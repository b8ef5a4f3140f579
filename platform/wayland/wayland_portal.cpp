// The desktop portal's Screenshot call as a screen source, for Wayland
// desktops without the screencopy protocol. Each grab asks the portal for a
// picture of the whole desktop (non-interactive), waits for the answer on
// the request object, reads the PNG it names and cuts the block from it.
//
// libdbus, not GDBus or sd-bus: it is on every desktop that has a portal
// at all (sd-bus is missing where systemd is), pulls in no main loop or
// object system, and one blocking call plus one signal is all we need.
#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_formats.h"

namespace platform::wayland {

namespace {

// The portal asks nobody in the non-interactive call, but a busy desktop
// may take a while; a capture fails rather than hangs.
constexpr int kAnswerTimeoutMs = 10000;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using ConnectionPtr = std::unique_ptr<DBusConnection, ConnectionCloser>;
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

// A DBusError freed on every path.
struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  bool Set() const { return dbus_error_is_set(&e) != 0; }
  std::string Text() const { return e.message != nullptr ? e.message : "unknown D-Bus error"; }
};

// Appends the entry {key: variant of a string or boolean} to a{sv}.
void AppendOption(DBusMessageIter& dict, const char* key, int type, const void* value) {
  DBusMessageIter entry, variant;
  const char signature[2] = {static_cast<char>(type), '\0'};
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
}

// The response code and the "uri" result of a Response signal.
bool ReadResponse(DBusMessage* m, uint32_t& response, std::string& uri) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
    return false;
  dbus_message_iter_get_basic(&it, &response);
  if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
    return true;
  DBusMessageIter dict;
  for (dbus_message_iter_recurse(&it, &dict);
       dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&dict, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (key == nullptr || std::string_view(key) != "uri" || !dbus_message_iter_next(&entry))
      continue;
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) continue;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&variant, &value);
    if (value != nullptr) uri = value;
  }
  return true;
}

// The local path of a file:// URI, percent escapes decoded; empty otherwise.
std::string PathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1;
    };
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path.empty() || path.front() != '/' ? std::string() : path;
}

class PortalSource : public ScreenSource {
 public:
  explicit PortalSource(Size desktop) : m_desktop(desktop) {}

  bool Open(std::string& error) {
    // Without a named bus libdbus would try to start one of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
      error = "no session bus for the desktop portal (DBUS_SESSION_BUS_ADDRESS)";
      return false;
    }
    Error e;
    m_bus.reset(dbus_bus_get_private(DBUS_BUS_SESSION, &e.e));
    if (m_bus == nullptr) {
      error = "no session bus for the desktop portal: " + e.Text();
      return false;
    }
    dbus_connection_set_exit_on_disconnect(m_bus.get(), FALSE);
    // The portal answers to anyone; whether it offers Screenshot is asked
    // of its version property, which fails where the interface is missing.
    MessagePtr call(dbus_message_new_method_call(kPortalName, kPortalPath,
                                                 "org.freedesktop.DBus.Properties", "Get"));
    const char* iface = "org.freedesktop.portal.Screenshot";
    const char* property = "version";
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    MessagePtr reply(
        dbus_connection_send_with_reply_and_block(m_bus.get(), call.get(), kAnswerTimeoutMs, &e.e));
    if (reply == nullptr) {
      error = "the desktop portal offers no Screenshot interface: " + e.Text();
      return false;
    }
    return true;
  }

  std::string_view Name() const override { return "portal"; }

  bool Grab(const Rect& r, Image& out, std::string& error) override {
    std::lock_guard lock(m_mtx);
    std::string path;
    if (!TakePicture(path, error)) return false;
    std::vector<uint8_t> bytes;
    {
      std::ifstream file(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    // The picture is ours alone: the portal made it for this call.
    unlink(path.c_str());
    if (bytes.empty()) {
      error = "cannot read the portal's picture " + path;
      return false;
    }
    if (!DecodePngOrJpeg(bytes.data(), bytes.size(), m_picture, error)) return false;
    // The picture covers the whole desktop in physical pixels.
    const double scale =
        m_desktop.width > 0 ? static_cast<double>(m_picture.width) / m_desktop.width : 1.0;
    const Rect part =
        Intersect(ScaledBlock(r, scale), {0, 0, m_picture.width, m_picture.height});
    if (part.IsEmpty()) {
      error = "the block lies outside the portal's picture";
      return false;
    }
    const ShmLayout layout{kShmArgb8888, m_picture.width, m_picture.height,
                           static_cast<int32_t>(m_picture.stride)};
    ConvertShmPicture(m_picture.pixels.data(), layout, false, part, out);
    return true;
  }

 private:
  // Asks for a picture of the desktop; its file's path in `path`.
  bool TakePicture(std::string& path, std::string& error) {
    std::string sender = dbus_bus_get_unique_name(m_bus.get());
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    const std::string token = "lorimet" + std::to_string(++m_requests);
    const std::string request =
        std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Listened for before the call: the answer may come before its reply.
    const std::string match = "type='signal',interface='" + std::string(kRequestInterface) +
                              "',member='Response',path='" + request + "'";
    Error e;
    dbus_bus_add_match(m_bus.get(), match.c_str(), &e.e);
    if (e.Set()) {
      error = "cannot listen for the portal's answer: " + e.Text();
      return false;
    }
    MessagePtr call(dbus_message_new_method_call(kPortalName, kPortalPath,
                                                 "org.freedesktop.portal.Screenshot", "Screenshot"));
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call.get(), &args);
    const char* parent = "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* tokenText = token.c_str();
    AppendOption(dict, "handle_token", DBUS_TYPE_STRING, &tokenText);
    const dbus_bool_t no = FALSE;
    AppendOption(dict, "interactive", DBUS_TYPE_BOOLEAN, &no);
    dbus_message_iter_close_container(&args, &dict);
    MessagePtr reply(
        dbus_connection_send_with_reply_and_block(m_bus.get(), call.get(), kAnswerTimeoutMs, &e.e));
    bool answered = false;
    uint32_t response = 2;
    std::string uri;
    if (reply == nullptr) {
      error = "the desktop portal refused the screenshot: " + e.Text();
    } else {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
      while (!answered) {
        MessagePtr m(dbus_connection_pop_message(m_bus.get()));
        if (m == nullptr) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
          if (left <= 0 || !dbus_connection_read_write(m_bus.get(), static_cast<int>(left))) break;
          continue;
        }
        if (dbus_message_is_signal(m.get(), kRequestInterface, "Response") &&
            request == dbus_message_get_path(m.get())) {
          answered = ReadResponse(m.get(), response, uri);
        }
      }
      if (!answered) error = "the desktop portal did not answer in time";
    }
    dbus_bus_remove_match(m_bus.get(), match.c_str(), nullptr);
    if (!answered) return false;
    if (response != 0) {
      error = response == 1 ? "the screenshot was refused (the desktop asked, and was denied)"
                            : "the desktop portal could not take the screenshot";
      return false;
    }
    path = PathOfFileUri(uri);
    if (path.empty()) {
      error = "the desktop portal named no local picture (" + uri + ")";
      return false;
    }
    return true;
  }

  std::mutex m_mtx;  // one request at a time on the connection
  Size m_desktop;    // the whole desktop in logical pixels
  ConnectionPtr m_bus;
  unsigned m_requests = 0;
  Image m_picture;  // the last picture, its buffer kept for the next
};

}  // namespace

std::unique_ptr<ScreenSource> OpenPortalSource(Size desktop, std::string& error) {
  auto source = std::make_unique<PortalSource>(desktop);
  if (!source->Open(error)) return nullptr;
  return source;
}

}  // namespace platform::wayland
