#include "shell/stroke_layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

constexpr double kIconWidth = 9, kIconHeight = 13;

// The hint's background: a rounded pill with a faint border.
void pill(cairo_t* cr, double x, double y, double width, double height) {
    const double r = height / 2.0;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 15 / 255.0, 15 / 255.0, 19 / 255.0, 0.86);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A mouse outline with its left or right button filled, in the current colour.
void mouse_icon(cairo_t* cr, double x, double y, bool left_button) {
    const double r = kIconWidth / 2, split = y + kIconHeight * 0.42;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + r, y + r, r, M_PI, 2 * M_PI);
    cairo_arc(cr, x + r, y + kIconHeight - r, r, 0, M_PI);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_move_to(cr, x, split);
    cairo_line_to(cr, x + kIconWidth, split);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + r, split);
    cairo_stroke(cr);
    const double from = left_button ? x : x + r;
    cairo_rectangle(cr, from, y + 1.5, r, split - y - 1.5);
    cairo_save(cr);
    cairo_clip(cr);
    cairo_arc(cr, x + r, y + r, r, M_PI, 2 * M_PI);
    cairo_rectangle(cr, x, y + r, kIconWidth, split - y - r);
    cairo_fill(cr);
    cairo_restore(cr);
}

const StrokeStyle& style_of(const std::string& mode) { return mode == "highlight" ? kHighlight : kCircle; }

void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

StrokeLayer::StrokeLayer(std::string mode, Tell tell, std::optional<StrokeHint> hint)
    : area_(gtk_drawing_area_new()),
      mode_(mode == "highlight" ? "highlight" : "circle"),
      first_mode_(mode_),
      tell_(std::move(tell)),
      hint_(std::move(hint)) {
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
    damage_hint();
    tell(Json{{"type", "mode"}, {"mode", mode_}});
}

void StrokeLayer::tell(const Json& event) {
    if (page_ready_ && tell_) tell_(event);
}

Json StrokeLayer::page_ready() {
    page_ready_ = true;
    damage_hint();  // the page shows its own from now on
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
    draw_hint(cr);
}

void StrokeLayer::damage_hint() {
    if (hint_box_.width > 0)
        gtk_widget_queue_draw_area(area_, hint_box_.x, hint_box_.y, hint_box_.width, hint_box_.height);
}

// As the page draws it (#hint in pages/overlay.css): a dark pill centred at the bottom holding
// "[mouse] to circle · [mouse] to switch mode · ESC to cancel", the verb in the draw mode's colour.
void StrokeLayer::draw_hint(cairo_t* cr) {
    if (!hint_ || page_ready_) return;
    GdkRectangle clip;
    if (hint_box_.width > 0 && gdk_cairo_get_clip_rectangle(cr, &clip) &&
        !gdk_rectangle_intersect(&clip, &hint_box_, nullptr))
        return;  // a stroke's segment elsewhere: no layout to make
    const bool highlight = mode_ == "highlight";
    const std::string verb = highlight ? hint_->highlight : hint_->circle;
    const char* verb_colour = highlight ? "#eab308" : "#ea3d08";
    // An em space holds each mouse icon's place; the icons are drawn over them.
    const std::string icon = "\u2003";
    gchar* markup = g_markup_printf_escaped(
        "%s <span weight=\"bold\" foreground=\"%s\">%s</span>  <span foreground=\"#8a8aa0\">·</span>  "
        "%s %s  <span foreground=\"#8a8aa0\">·</span>  %s",
        icon.c_str(), verb_colour, verb.c_str(), icon.c_str(), hint_->switch_mode.c_str(), hint_->escape.c_str());
    PangoLayout* layout = gtk_widget_create_pango_layout(area_, nullptr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_auto_dir(layout, TRUE);
    pango_layout_set_markup(layout, markup, -1);
    g_free(markup);

    int text_width = 0, text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    const int pad_x = 16, pad_y = 9, bottom = 16;
    const int width = text_width + 2 * pad_x, height = text_height + 2 * pad_y;
    const int x = (gtk_widget_get_allocated_width(area_) - width) / 2;
    const int y = gtk_widget_get_allocated_height(area_) - bottom - height;
    hint_box_ = {x - 1, y - 1, width + 2, height + 2};

    pill(cr, x, y, width, height);
    cairo_set_source_rgb(cr, 0xe8 / 255.0, 0xe8 / 255.0, 0xf0 / 255.0);
    cairo_move_to(cr, x + pad_x, y + pad_y);
    pango_cairo_show_layout(cr, layout);
    // The mouse icons in the em spaces: the first at the text's start, the second after the first dot.
    const char* text = pango_layout_get_text(layout);
    const char* dot = g_utf8_strchr(text, -1, 0x00b7);
    const char* second = dot ? g_utf8_strchr(dot, -1, 0x2003) : nullptr;
    for (const char* at : {text, second}) {
        if (!at) continue;
        PangoRectangle place;
        pango_layout_index_to_pos(layout, int(at - text), &place);
        const double left = x + pad_x + (std::min(place.x, place.x + place.width) / double(PANGO_SCALE));
        const double slot = std::abs(place.width) / double(PANGO_SCALE);
        mouse_icon(cr, left + (slot - kIconWidth) / 2, y + pad_y + (text_height - kIconHeight) / 2.0, at == text);
    }
    g_object_unref(layout);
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
