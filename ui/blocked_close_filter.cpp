#include "blocked_close_filter.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Returns the atom called `name` on `connection`, or 0.
std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return 0;
  const std::uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

BlockedCloseFilter::BlockedCloseFilter(QWidget* window) : m_window(window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  m_protocolsAtom = internAtom(x11->connection(), "WM_PROTOCOLS");
  m_deleteWindowAtom = internAtom(x11->connection(), "WM_DELETE_WINDOW");
}

bool BlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
  if (m_deleteWindowAtom == 0 || m_window.isNull() || eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit says that the event was sent by another client.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
  if (request->format != 32 || request->type != m_protocolsAtom ||
      request->data.data32[0] != m_deleteWindowAtom || request->window != m_window->winId()) {
    return false;
  }
  // Once this event has been handled, not from within Qt's handling of it.
  QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
  return true;
}
