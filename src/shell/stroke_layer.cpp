#include "shell/stroke_layer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vistrel {
namespace {

struct Rgba {
    double r, g, b, a;
};

// The draw modes as the page paints them (pages/lib/selection.js): the stroke's colour at the
// opacity it shows with, its width, and the pointer dot with its ring.
struct StrokeStyle {
    Rgba stroke;
    double thickness;
    Rgba dot;
    Rgba ring;
};

constexpr StrokeStyle kCircle{{220 / 255.0, 38 / 255.0, 38 / 255.0, 0.9},
                              4,
                              {220 / 255.0, 38 / 255.0, 38 / 255.0, 0.9},
                              {220 / 255.0, 38 / 255.0, 38 / 255.0, 0.3}};
constexpr StrokeStyle kHighlight{{234 / 255.0, 179 / 255.0, 8 / 255.0, 0.25},
                                 24,
                                 {234 / 255.0, 179 / 255.0, 8 / 255.0, 0.95},
                                 {234 / 255.0, 179 / 255.0, 8 / 255.0, 0.35}};
constexpr double kDotRadius = 6;
constexpr double kRingWidth = 2;

const StrokeStyle& style_of(const std::string& mode) { return mode == "highlight" ? kHighlight : kCircle; }

void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

StrokeLayer::StrokeLayer(std::string mode, Tell tell)
    : area_(gtk_drawing_area_new()),
      mode_(mode == "highlight" ? "highlight" : "circle"),
      first_mode_(mode_),
      tell_(std::move(tell)) {
    g_object_ref_sink(area_);
    gtk_widget_add_events(area_,
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                              GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(area_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(area_, "enter-notify-event", G_CALLBACK(on_crossing), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(on_crossing), this);
    g_signal_connect(area_, "realize", G_CALLBACK(on_realize), nullptr);
}

StrokeLayer::~StrokeLayer() {
    g_signal_handlers_disconnect_by_data(area_, this);
    g_object_unref(area_);
}

// Every pointer position counts: GDK would otherwise merge the moves queued between two frames.
void StrokeLayer::on_realize(GtkWidget* widget, gpointer) {
    if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_set_event_compression(window, FALSE);
    if (GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(widget)))
        gdk_window_set_event_compression(top, FALSE);
}

void StrokeLayer::press(double x, double y, guint button) {
    damage_dot();
    pointer_ = {x, y};
    pointer_inside_ = true;
    if (state_ == State::idle && button == 1)
        begin(x, y);
    else if (state_ == State::idle && button == 3)
        switch_mode();
    damage_dot();
}

void StrokeLayer::move(double x, double y, bool button_down) {
    damage_dot();
    pointer_ = {x, y};
    pointer_inside_ = true;
    // A press made before this window was there arrives as a move with the button down.
    if (state_ == State::idle && button_down)
        begin(x, y);
    else if (state_ == State::drawing)
        add_point(x, y);
    damage_dot();
}

void StrokeLayer::release(double x, double y, guint button) {
    if (state_ != State::drawing || button != 1) return;
    add_point(x, y);
    finish();
}

void StrokeLayer::leave() {
    damage_dot();
    pointer_inside_ = false;
}

void StrokeLayer::begin(double x, double y) {
    state_ = State::drawing;
    points_.assign(1, Point{x, y});
    tell(Json{{"type", "start"}});
}

void StrokeLayer::add_point(double x, double y) {
    points_.push_back(Point{x, y});
    damage_segment(points_.size() - 2);
}

void StrokeLayer::finish() {
    damage_dot();
    state_ = State::finished;
    tell(Json{{"type", "end"}, {"points", points_json()}});
}

void StrokeLayer::switch_mode() {
    mode_ = mode_ == "highlight" ? "circle" : "highlight";
    tell(Json{{"type", "mode"}, {"mode", mode_}});
}

void StrokeLayer::tell(const Json& event) {
    if (page_ready_ && tell_) tell_(event);
}

Json StrokeLayer::page_ready() {
    page_ready_ = true;
    Json ready{{"mode", mode_},
               {"switched", mode_ != first_mode_},
               {"drawing", state_ == State::drawing},
               {"points", Json::array()}};
    if (state_ == State::finished) ready["points"] = points_json();
    return ready;
}

void StrokeLayer::set_native(bool native, const std::string& mode) {
    if (mode == "circle" || mode == "highlight") mode_ = mode;
    damage_stroke();
    damage_dot();
    points_.clear();
    state_ = native ? State::idle : State::passed_on;
    // Hidden, the layer lets the pointer through to the page (an overlay child marked pass-through
    // would still give it to the layer's own window). The page asks for that once the request of
    // the analysis is out, so the repaint it costs does not delay it.
    gtk_widget_set_visible(area_, native);
}

Json StrokeLayer::points_json() const {
    Json out = Json::array();
    for (const Point& p : points_) out.push_back(Json::array({p.x, p.y}));
    return out;
}

// Only the newest segment (with the join at its start) is drawn again.
void StrokeLayer::damage_segment(std::size_t from) {
    if (from + 1 >= points_.size()) return;
    const Point& a = points_[from];
    const Point& b = points_[from + 1];
    const double pad = style_of(mode_).thickness / 2 + 2;
    const int left = static_cast<int>(std::floor(std::min(a.x, b.x) - pad));
    const int top = static_cast<int>(std::floor(std::min(a.y, b.y) - pad));
    const int right = static_cast<int>(std::ceil(std::max(a.x, b.x) + pad));
    const int bottom = static_cast<int>(std::ceil(std::max(a.y, b.y) + pad));
    gtk_widget_queue_draw_area(area_, left, top, right - left, bottom - top);
}

void StrokeLayer::damage_stroke() {
    if (points_.empty()) return;
    double left = points_[0].x, right = left, top = points_[0].y, bottom = top;
    for (const Point& p : points_) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const double pad = style_of(mode_).thickness / 2 + 2;
    gtk_widget_queue_draw_area(area_, static_cast<int>(std::floor(left - pad)), static_cast<int>(std::floor(top - pad)),
                               static_cast<int>(std::ceil(right - left + 2 * pad)) + 1,
                               static_cast<int>(std::ceil(bottom - top + 2 * pad)) + 1);
}

void StrokeLayer::damage_dot() {
    const double reach = kDotRadius + kRingWidth + 1;
    gtk_widget_queue_draw_area(area_, static_cast<int>(std::floor(pointer_.x - reach)),
                               static_cast<int>(std::floor(pointer_.y - reach)), static_cast<int>(2 * reach + 2),
                               static_cast<int>(2 * reach + 2));
}

// The stroke in one piece, so that its overlaps keep one opacity; cairo culls the segments outside
// the damaged area it is clipped to.
void StrokeLayer::draw(cairo_t* cr) {
    const StrokeStyle& style = style_of(mode_);
    if (points_.size() >= 2 && (state_ == State::drawing || state_ == State::finished)) {
        cairo_move_to(cr, points_[0].x, points_[0].y);
        for (std::size_t i = 1; i < points_.size(); ++i) cairo_line_to(cr, points_[i].x, points_[i].y);
        cairo_set_line_width(cr, style.thickness);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        set_source(cr, style.stroke);
        cairo_stroke(cr);
    }
    if (pointer_inside_ && (state_ == State::idle || state_ == State::drawing)) {
        cairo_arc(cr, pointer_.x, pointer_.y, kDotRadius + kRingWidth, 0, 2 * M_PI);
        set_source(cr, style.ring);
        cairo_fill(cr);
        cairo_arc(cr, pointer_.x, pointer_.y, kDotRadius, 0, 2 * M_PI);
        set_source(cr, style.dot);
        cairo_fill(cr);
    }
}

gboolean StrokeLayer::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
    static_cast<StrokeLayer*>(self)->draw(cr);
    return FALSE;
}

gboolean StrokeLayer::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS) static_cast<StrokeLayer*>(self)->press(event->x, event->y, event->button);
    return TRUE;
}

gboolean StrokeLayer::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    static_cast<StrokeLayer*>(self)->release(event->x, event->y, event->button);
    return TRUE;
}

gboolean StrokeLayer::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    static_cast<StrokeLayer*>(self)->move(event->x, event->y, (event->state & GDK_BUTTON1_MASK) != 0);
    return TRUE;
}

gboolean StrokeLayer::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self) {
    auto* layer = static_cast<StrokeLayer*>(self);
    if (event->type == GDK_LEAVE_NOTIFY)
        layer->leave();
    else
        layer->move(event->x, event->y, false);
    return FALSE;
}

}  // namespace vistrel
