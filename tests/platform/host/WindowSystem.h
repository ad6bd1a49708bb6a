#pragma once

// Events as the window system delivers them to the desktop window: the pointer is moved there for
// real, the window under it is the one GDK finds (input shapes included), and the event goes through
// GTK's own dispatch.
#include <gtk/gtk.h>

#include <string>

#include "platform/host/DesktopWindowImpl.h"

class WindowSystem final {
 public:
  explicit WindowSystem(DesktopWindow& window) : impl_(window.impl()) {}
  ~WindowSystem() {
    if (pressedOn_) g_object_unref(pressedOn_);
  }

  // Points are the phone screen's (the drawn views' coordinates).
  void moveTo(double x, double y) { sendPointer(GDK_MOTION_NOTIFY, x, y); }
  void press(double x, double y) { sendPointer(GDK_BUTTON_PRESS, x, y); }
  void release(double x, double y) { sendPointer(GDK_BUTTON_RELEASE, x, y); }
  void click(double x, double y) {
    moveTo(x, y);
    press(x, y);
    release(x, y);
  }

  void wheel(double x, double y, GdkScrollDirection direction) {
    double wx = 0, wy = 0;
    GdkWindow* target = windowUnder(x, y, &wx, &wy);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(target));
    event->scroll.x = wx, event->scroll.y = wy;
    event->scroll.direction = direction;
    event->scroll.time = ++time_;
    gdk_event_set_device(event, pointer());
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // A key pressed and released on the window (it goes to the focused widget).
  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    sendKey(GDK_KEY_PRESS, keyval, state);
    sendKey(GDK_KEY_RELEASE, keyval, state);
  }
  // A modifier let go on its own (input methods watch for it).
  void release(guint modifierKeyval, GdkModifierType state) { sendKey(GDK_KEY_RELEASE, modifierKeyval, state); }
  // A key pressed and released as the display delivers it: both events wait in GDK's queue until
  // the main loop turns and dispatches them.
  void queueKey(guint keyval) {
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = keyEvent(type, keyval, GdkModifierType(0));
      gdk_event_put(event);
      gdk_event_free(event);
    }
  }
  void type(const std::string& ascii) {
    for (char c : ascii) key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }

  void focus(bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(impl_.toplevel)));
    event->focus_change.in = in;
    event->focus_change.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The window manager's close button.
  void requestClose() {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(impl_.toplevel)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  void setIconified(bool iconified) {
    GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
    event->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(impl_.toplevel)));
    event->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    event->window_state.new_window_state = iconified ? GDK_WINDOW_STATE_ICONIFIED : GdkWindowState(0);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The window's pixels on the display (the pages and the drawn views as shown), in the phone's points.
  GdkPixbuf* capture() {
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* window = gtk_widget_get_window(impl_.toplevel);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(impl_.overlay, impl_.toplevel, 0, 0, &x, &y);
    const int width = gtk_widget_get_allocated_width(impl_.overlay);
    const int height = gtk_widget_get_allocated_height(impl_.overlay);
    return gdk_pixbuf_get_from_window(window, x, y, width, height);
  }

  // 0xRRGGBB at a point of a capture.
  static unsigned pixel(GdkPixbuf* picture, double x, double y) {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    const guchar* p = gdk_pixbuf_get_pixels(picture) + py * gdk_pixbuf_get_rowstride(picture) +
                      px * gdk_pixbuf_get_n_channels(picture);
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }

  // The GDK window that receives the pointer at a screen point, as GDK finds it.
  GdkWindow* windowUnder(double x, double y, double* wx, double* wy) {
    int rx = 0, ry = 0;
    rootPoint(x, y, &rx, &ry);
    gdk_device_warp(pointer(), gdk_screen_get_default(), rx, ry);
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* target = gdk_device_get_window_at_position_double(pointer(), wx, wy);
    return target ? target : gtk_widget_get_window(impl_.toplevel);
  }

 private:
  static GdkDevice* pointer() {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  }
  static GdkDevice* keyboard() {
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  }

  void rootPoint(double x, double y, int* rx, int* ry) {
    int ox = 0, oy = 0, wx = 0, wy = 0;
    gtk_widget_translate_coordinates(impl_.overlay, impl_.toplevel, static_cast<int>(x), static_cast<int>(y), &wx, &wy);
    gdk_window_get_origin(gtk_widget_get_window(impl_.toplevel), &ox, &oy);
    *rx = ox + wx, *ry = oy + wy;
  }

  void sendPointer(GdkEventType type, double x, double y) {
    double wx = 0, wy = 0;
    GdkWindow* target = windowUnder(x, y, &wx, &wy);
    // While the button is down the window it came down on keeps the pointer, as the server grabs it.
    if (type != GDK_BUTTON_PRESS && pressedOn_) {
      int tx = 0, ty = 0, rx = 0, ry = 0;
      rootPoint(x, y, &rx, &ry);
      gdk_window_get_origin(pressedOn_, &tx, &ty);
      target = pressedOn_, wx = rx - tx, wy = ry - ty;
    }
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(target));
      event->motion.x = wx, event->motion.y = wy;
      event->motion.time = ++time_;
      event->motion.state = pressedOn_ ? GDK_BUTTON1_MASK : 0;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = wx, event->button.y = wy;
      event->button.button = 1;
      // Far apart in time: two clicks never make a double click.
      time_ += 1000;
      event->button.time = time_;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    gdk_event_set_device(event, pointer());
    if (type == GDK_BUTTON_PRESS) {
      pressedOn_ = GDK_WINDOW(g_object_ref(target));
    } else if (type == GDK_BUTTON_RELEASE && pressedOn_) {
      g_object_unref(pressedOn_);
      pressedOn_ = nullptr;
    }
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  GdkEvent* keyEvent(GdkEventType type, guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(impl_.toplevel)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = ++time_;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    const gunichar c = gdk_keyval_to_unicode(keyval);
    char utf8[8] = {0};
    if (c) g_unichar_to_utf8(c, utf8);
    event->key.string = g_strdup(utf8);
    event->key.length = static_cast<gint>(strlen(utf8));
    gdk_event_set_device(event, keyboard());
    return event;
  }

  void sendKey(GdkEventType type, guint keyval, GdkModifierType state) {
    GdkEvent* event = keyEvent(type, keyval, state);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  DesktopWindow::Impl& impl_;
  GdkWindow* pressedOn_ = nullptr;
  guint32 time_ = 1000;
};
