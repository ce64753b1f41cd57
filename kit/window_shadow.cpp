#include "kit/window_shadow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QRegion>

#include "kit/gdip_image.h"

#if defined(QV_HAVE_XCB) && QT_CONFIG(xcb)
#include <QAbstractNativeEventFilter>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#define QV_CHECK_X11_COMPOSITOR 1
#endif

GdipImage* ShadowImage5 = nullptr;
GdipImage* ShadowImage10 = nullptr;

namespace {

constexpr char kPicture5[] = ":/kit/pictures/shadow_5.png";
constexpr char kPicture10[] = ":/kit/pictures/shadow_10.png";

// The owner keeps weak references, so a shadow destroyed by anyone leaves no
// dangling pointer behind.
QObject* WeakProperty(const QObject* object, const char* name) {
  return object->property(name).value<QPointer<QObject>>().data();
}

void SetWeakProperty(QObject* object, const char* name, QObject* value) {
  object->setProperty(name, value ? QVariant::fromValue(QPointer<QObject>(value)) : QVariant());
}

// The owner's rectangle in screen coordinates.
QRect OwnerRect(const QWidget* owner) {
  if (owner->isWindow()) return owner->frameGeometry();
  return QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
}

void DrawBuiltInPicture(GdipImage*& slot, const char* path, QPainter& painter, int width,
                        int height) {
  if (slot == nullptr) slot = new GdipImage;
  if (slot->Handle() == nullptr) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      slot->Load(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
  }
  // A picture that cannot be loaded leaves the shadow fully transparent.
  if (const QImage* image = slot->Handle()) DrawNineSlice(painter, *image, 0, 0, width, height);
}

void DrawRings(QPainter& painter, uint32_t colour, int size, int width, int height) {
  const int step = size <= 8 ? 100 / size : 150 / size;
  // Past 150 pixels every ring would have alpha 0, and no ring lies beyond
  // the middle of the picture: neither is drawn, whatever the size.
  if (step == 0) return;
  const int rings = std::min({size, width / 2, height / 2});
  painter.save();
  // Everything but the owner's own rectangle, so the owner shows through.
  painter.setClipRegion(
      QRegion(0, 0, width, height).subtracted(QRegion(size, size, width - 2 * size, height - 2 * size)));
  painter.setRenderHint(QPainter::Antialiasing);
  // The rings are laid out on whole coordinates as pixel centres; QPainter
  // puts pixel centres on the halves, so shift by half a pixel to keep each
  // one-pixel ring on exactly one row of pixels.
  painter.translate(0.5, 0.5);
  painter.setBrush(Qt::NoBrush);
  for (int i = 1; i <= rings; ++i) {
    const QPen pen(QColor::fromRgba(ColourRefToArgb(colour, i * step)), 1.0);
    const QPainterPath path = CreateRoundRectPath(static_cast<float>(i - 1), static_cast<float>(i - 1),
                                                  static_cast<float>(width - 2 * i + 1),
                                                  static_cast<float>(height - 2 * i + 1), 4);
    painter.strokePath(path, pen);
  }
  painter.restore();
}

#ifdef QV_CHECK_X11_COMPOSITOR
// A compositing manager owns the selection _NET_WM_CM_S<screen> for as long
// as it runs. The owner is asked once; after that the X server tells us
// (XFixes selection events) whenever the selection changes hands, so a move
// of a window costs no round trip to the server.
class X11CompositorWatch : public QAbstractNativeEventFilter {
 public:
  bool Running(xcb_connection_t* connection) {
    if (connection != connection_) Start(connection);
    if (!watching_) return AskOwner();  // no XFixes: ask every time
    return running_;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!watching_ || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection == atom_) running_ = notify->owner != XCB_WINDOW_NONE;
    return false;  // Qt's clipboard watches its own selections through here too
  }

 private:
  void Start(xcb_connection_t* connection) {
    connection_ = connection;
    watching_ = false;
    atom_ = XCB_ATOM_NONE;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
    else screen = 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (reply == nullptr) return;
    atom_ = reply->atom;
    std::free(reply);

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    xcb_screen_t* root = ScreenOf(connection, screen);
    if (xfixes == nullptr || !xfixes->present || root == nullptr) return;
    // The version must be asked before any other XFixes request.
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    if (version == nullptr) return;
    std::free(version);
    xfixesEvent_ = xfixes->first_event;
    xcb_xfixes_select_selection_input(connection, root->root, atom_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Selected before the owner is asked, so no change can fall between.
    running_ = AskOwner();
    if (!installed_) {
      qGuiApp->installNativeEventFilter(this);
      installed_ = true;
    }
    watching_ = true;
  }

  static xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem > 0; --number, xcb_screen_next(&it))
      if (number == 0) return it.data;
    return nullptr;
  }

  bool AskOwner() const {
    if (atom_ == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom_), nullptr);
    const bool running = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
  std::uint8_t xfixesEvent_ = 0;
  bool watching_ = false;
  bool running_ = false;
  bool installed_ = false;
};

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr || xcb_connection_has_error(connection)) return nullptr;
  return connection;
}

// One filter of a kind per application: it lives as long as the
// application's event loop may deliver to it.
template <typename Filter>
Filter& ApplicationFilter() {
  static Filter* filter = nullptr;
  if (filter == nullptr) {
    filter = new Filter;
    QObject::connect(qGuiApp, &QObject::destroyed, [] {
      delete filter;
      filter = nullptr;
    });
  }
  return *filter;
}

bool X11CompositorRunning() {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  return ApplicationFilter<X11CompositorWatch>().Running(connection);
}

// The child of the root that holds `window`: the frame when a window manager
// reparented it, else the window itself. XCB_WINDOW_NONE when the server
// cannot say (the window is gone).
xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t window) {
  // A handful of levels at most.
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree == nullptr) return XCB_WINDOW_NONE;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) break;
    window = parent;
  }
  return window;
}

void StackDirectlyAbove(xcb_connection_t* connection, xcb_window_t window, xcb_window_t sibling) {
  const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(connection);
}

// The window manager restacks the frames it manages on its own: a click
// raises a window, a dialog takes its owner up with it, a window pinned on
// top is put back over the others. It knows nothing of the shadows, which it
// does not manage, so a frame moved past its shadow would leave the band
// under the window and under every window it was raised above. The server
// reports each restack of a frame to whoever watches it (ConfigureNotify),
// and each shadow follows its owner's frame back to directly above it; an
// owner put into a frame (or out of one) later has its shadow follow the
// frame it is in now.
class X11ShadowFollower : public QAbstractNativeEventFilter {
 public:
  X11ShadowFollower() { qGuiApp->installNativeEventFilter(this); }

  // Puts the shadow directly above its owner's frame now and after every
  // restack of that frame. False when the server cannot say where the owner is.
  bool Stack(ShadowWindow* shadow, xcb_connection_t* connection) {
    const auto owner = static_cast<xcb_window_t>(shadow->Owner()->window()->winId());
    const xcb_window_t top = TopLevelOf(connection, owner);
    if (top == XCB_WINDOW_NONE) return false;
    std::erase_if(shadows_, [shadow](const Followed& f) { return f.shadow == nullptr || f.shadow == shadow; });
    // The owner's own window tells Qt of its restacks already; a frame is
    // the window manager's, and tells us only when asked to.
    if (top != owner) {
      const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(connection, top, XCB_CW_EVENT_MASK, &mask);
    }
    shadows_.push_back({shadow, owner, top});
    StackDirectlyAbove(connection, static_cast<xcb_window_t>(shadow->winId()), top);
    return true;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7F;
    if (kind != XCB_CONFIGURE_NOTIFY && kind != XCB_REPARENT_NOTIFY) return false;
    const xcb_window_t window = kind == XCB_CONFIGURE_NOTIFY
                                    ? reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window
                                    : reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
    std::vector<Followed> due;
    for (const Followed& f : shadows_)
      if (f.shadow && f.shadow->isVisible() && window == (kind == XCB_CONFIGURE_NOTIFY ? f.top : f.owner))
        due.push_back(f);
    xcb_connection_t* connection = due.empty() ? nullptr : X11Connection();
    if (connection == nullptr) return false;
    for (const Followed& f : due) {
      if (f.shadow == nullptr) continue;
      if (kind == XCB_CONFIGURE_NOTIFY)
        StackDirectlyAbove(connection, static_cast<xcb_window_t>(f.shadow->winId()), f.top);
      else
        Stack(f.shadow, connection);  // in a new frame, or out of one
    }
    return false;
  }

 private:
  struct Followed {
    QPointer<ShadowWindow> shadow;
    xcb_window_t owner;  // the owner's window
    xcb_window_t top;    // the root's child that holds it
  };
  std::vector<Followed> shadows_;
};

// Puts the shadow directly above its owner's top-level window (the window
// manager's frame round it, if any) instead of above everything: the shadow
// is kept out of the window manager's hands, so a plain raise would lay its
// band over any window that overlaps the owner. False when that cannot be
// done here.
bool X11StackAbove(ShadowWindow* shadow) {
  xcb_connection_t* connection = X11Connection();
  return connection != nullptr && ApplicationFilter<X11ShadowFollower>().Stack(shadow, connection);
}
#endif

void StackShadowAboveOwner(ShadowWindow* shadow) {
#if defined(QV_HAVE_XCB) && QT_CONFIG(xcb)
  if (QGuiApplication::platformName() == QLatin1String("xcb") && X11StackAbove(shadow)) return;
#endif
  shadow->raise();
}

}  // namespace

ShadowWindow::ShadowWindow(QWidget* owner)
    // A tool window owned by the owner's window: out of the task bar, never
    // focused, and gone when the owner goes. X11 window managers frame every
    // window they manage, and a frame takes the clicks that the shadow itself
    // lets through, so the window manager is kept out; the shadow then keeps
    // its place above the owner itself (see ShadowOwnerProc and
    // X11ShadowFollower).
    : QWidget(owner->window(), Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                   Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                   Qt::NoDropShadowWindowHint),
      owner_(owner) {
  setObjectName(QString::fromLatin1(kShadowClassName));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // A child widget as owner can go before its window does.
  if (owner != owner->window()) connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
}

void ShadowWindow::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void ShadowWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Replace, not blend: whatever a style put under us must not show.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), Qt::transparent);
  painter.drawImage(event->rect(), picture_, event->rect());
}

bool ShadowWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_) ShadowOwnerProc(owner_, event);
  return false;
}

int AttachWindowShadow(QWidget* owner, uint32_t colour, int size) {
  return SetWindowShadow(owner, colour, size);
}

int SetWindowShadow(QWidget* owner, uint32_t colour, std::optional<int> size) {
  if (owner == nullptr) return 0;
  if (size && *size <= 0) {
    if (ShadowWindow* shadow = OwnerShadow(owner)) {
      shadow->setProperty(kShadowColorProperty, QVariant());
      shadow->setProperty(kShadowSizeProperty, QVariant());
      delete shadow;
    }
    owner->setProperty(kShadowProperty, QVariant());
    if (QObject* follower = WeakProperty(owner, kShadowProcProperty)) owner->removeEventFilter(follower);
    owner->setProperty(kShadowProcProperty, QVariant());
    return 0;
  }
  ShadowWindow* shadow = CreateShadowWindow(owner);
  if (shadow == nullptr) return 0;
  shadow->setProperty(kShadowColorProperty, QVariant::fromValue(colour));
  shadow->setProperty(kShadowSizeProperty, size.value_or(5));
  shadow->SetPicture(QImage());  // drawn afresh in the new colour and size
  UpdateShadowPosition(owner);
  if (WeakProperty(owner, kShadowProcProperty) == nullptr) {
    owner->installEventFilter(shadow);
    SetWeakProperty(owner, kShadowProcProperty, shadow);
  }
  return 1;
}

ShadowWindow* CreateShadowWindow(QWidget* owner) {
  if (owner == nullptr) return nullptr;
  if (ShadowWindow* shadow = OwnerShadow(owner)) return shadow;
  auto* shadow = new ShadowWindow(owner);
  SetWeakProperty(owner, kShadowProperty, shadow);
  return shadow;
}

ShadowWindow* OwnerShadow(const QWidget* owner) {
  if (owner == nullptr) return nullptr;
  return qobject_cast<ShadowWindow*>(WeakProperty(owner, kShadowProperty));
}

void UpdateShadowPosition(QWidget* owner, std::optional<bool> visible) {
  ShadowWindow* shadow = OwnerShadow(owner);
  if (shadow == nullptr) return;
  const bool shown = visible.value_or(owner->isVisible());
  if (!shown || owner->isMaximized() || owner->isMinimized() || !CompositorRunning()) {
    shadow->hide();
    return;
  }
  const QRect rect = OwnerRect(owner);
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // In 64 bits: the size comes from the caller and may be anything up to
  // 2^31 - 1. A shadow that no window could be is not shown.
  const std::int64_t s = shadow->property(kShadowSizeProperty).toInt();
  const std::int64_t left = rect.left() - s, top = rect.top() - s;
  const std::int64_t width = rect.width() + 2 * s, height = rect.height() + 2 * s;
  if (left < INT_MIN || top < INT_MIN || width > QWIDGETSIZE_MAX || height > QWIDGETSIZE_MAX) {
    shadow->hide();
    return;
  }
  const QRect area(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
  shadow->setGeometry(area);
  // A move keeps the picture; only a new size (or a new colour or size of
  // the shadow, which empties the picture) draws it again.
  if (shadow->Picture().size() != area.size()) RenderShadow(owner, area.width(), area.height());
  // Placed and drawn before it appears, so it never flashes at a stale place.
  if (!shadow->isVisible()) {
    shadow->show();
    StackShadowAboveOwner(shadow);
  }
}

void RenderShadow(QWidget* owner, int width, int height) {
  ShadowWindow* shadow = OwnerShadow(owner);
  if (shadow == nullptr) return;
  if (width <= 0 || height <= 0) {
    width = shadow->width();
    height = shadow->height();
    if (width <= 0 || height <= 0) return;
  }
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return;
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    DrawShadow(shadow, painter, width, height);
  }
  shadow->SetPicture(std::move(picture));
}

void DrawShadow(ShadowWindow* shadow, QPainter& painter, int width, int height) {
  const uint32_t colour = shadow->property(kShadowColorProperty).toUInt();
  const int size = shadow->property(kShadowSizeProperty).toInt();
  if (size <= 0) return;
  if (size == 5 && colour == 0) DrawBuiltInPicture(ShadowImage5, kPicture5, painter, width, height);
  else if (size == 10 && colour == 0) DrawBuiltInPicture(ShadowImage10, kPicture10, painter, width, height);
  else DrawRings(painter, colour, size, width, height);
}

void DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, int width, int height) {
  const int W = image.width();
  const int H = image.height();
  const int c = (W > 80 && H > 80) ? 20 : (W > 50 && H > 50) ? 10 : 5;
  struct Piece {
    int sx, sy, sw, sh, dx, dy, dw, dh;
  };
  const Piece pieces[] = {
      {0, 0, c, c, x, y, c, c},
      {c, 0, W - 2 * c, c, x + c, y, width - 2 * c, c},
      {W - c, 0, c, c, x + width - c, y, c, c},
      {0, c, c, H - 2 * c, x, y + c, c, height - 2 * c},
      {c, c, W - 2 * c, H - 2 * c, x + c, y + c, width - 2 * c, height - 2 * c},
      {W - c, c, c, H - 2 * c, x + width - c, y + c, c, height - 2 * c},
      {0, H - c, c, c, x, y + height - c, c, c},
      {c, H - c, W - 2 * c, c, x + c, y + height - c, width - 2 * c, c},
      {W - c, H - c, c, c, x + width - c, y + height - c, c, c},
  };
  for (const Piece& p : pieces) {
    // Too small a target (or picture) for its corners: QPainter would
    // mirror a negative rectangle, so such a piece is left out.
    if (p.sw <= 0 || p.sh <= 0 || p.dw <= 0 || p.dh <= 0) continue;
    painter.drawImage(QRect(p.dx, p.dy, p.dw, p.dh), image, QRect(p.sx, p.sy, p.sw, p.sh));
  }
}

uint32_t ColourRefToArgb(uint32_t colour, int alpha) {
  const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  const uint32_t red = colour & 0xFF;
  const uint32_t green = (colour >> 8) & 0xFF;
  const uint32_t blue = (colour >> 16) & 0xFF;
  return a << 24 | red << 16 | green << 8 | blue;
}

QPainterPath CreateRoundRectPath(float x, float y, float width, float height, int radius) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  if (radius <= 0) {
    path.addRect(QRectF(x, y, width, height));
    return path;
  }
  const qreal d = 2.0 * std::clamp(radius, 1, 100);
  // Angles as on screen, clockwise from three o'clock; QPainterPath counts
  // them the other way round.
  path.arcMoveTo(QRectF(x, y, d, d), -180);
  path.arcTo(QRectF(x, y, d, d), -180, -90);
  path.arcTo(QRectF(x + width - d, y, d, d), -270, -90);
  path.arcTo(QRectF(x + width - d, y + height - d, d, d), 0, -90);
  path.arcTo(QRectF(x, y + height - d, d, d), -90, -90);
  path.closeSubpath();
  return path;
}

void ShadowOwnerProc(QWidget* owner, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:  // minimised, maximised and back
      UpdateShadowPosition(owner);
      break;
    case QEvent::Show:
      UpdateShadowPosition(owner, true);
      break;
    case QEvent::Hide:
      UpdateShadowPosition(owner, false);
      break;
    case QEvent::WindowActivate:
      // The owner has just been raised; put the shadow back on top of it.
      if (ShadowWindow* shadow = OwnerShadow(owner); shadow && shadow->isVisible())
        StackShadowAboveOwner(shadow);
      break;
    default:
      break;
  }
}

bool CompositorRunning() {
  const QString platform = QGuiApplication::platformName();
  // Wayland composites, but a client cannot place its top-level windows, so
  // the shadow would land anywhere but around its owner.
  if (platform.startsWith(QLatin1String("wayland"))) return false;
  if (platform == QLatin1String("xcb")) {
#ifdef QV_CHECK_X11_COMPOSITOR
    return X11CompositorRunning();
#else
    // No way to ask: a black band is worse than no shadow.
    return false;
#endif
  }
  // Windows and macOS always composite; the offscreen platform keeps every
  // pixel as drawn.
  return true;
}
