#pragma once
// The overlay's strokes, taken and drawn by its window itself from the first frame on. The page may
// still be loading then, and a web view merges the pointer moves it cannot keep up with; here every
// position the window system delivers is kept, and only the newest segment is drawn at each move.
// The page receives each finished stroke with all its points and decides what it selects; while it
// shows an answer it takes the pointer itself. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "records/decode.hpp"

namespace vistrel {

class StrokeLayer {
public:
    // What the page is told once it is ready: {"type":"start"} when a stroke begins,
    // {"type":"end","points":[[x,y],...]} when it ends, {"type":"mode","mode":...} when a right
    // click switches the draw mode ("circle" or "highlight").
    using Tell = std::function<void(const Json& event)>;

    // `hint` is shown at the bottom until the page is ready (it then shows its own).
    StrokeLayer(std::string mode, Tell tell, std::optional<StrokeHint> hint = std::nullopt);
    ~StrokeLayer();
    StrokeLayer(const StrokeLayer&) = delete;
    StrokeLayer& operator=(const StrokeLayer&) = delete;

    // The transparent widget laid over the page; it takes the pointer while strokes are native.
    GtkWidget* widget() const { return area_; }

    // Pointer input in window points, also input that reached the program before the window did.
    void press(double x, double y, guint button);
    void move(double x, double y, bool button_down);
    void release(double x, double y, guint button);
    void leave();

    // The page is ready for strokes: what it takes over now ({"mode", "switched", "drawing",
    // "points"}: the draw mode and whether a right click switched it, a stroke still drawn, or the
    // finished one that waits for it), and each event from now on.
    Json page_ready();
    // true: strokes are taken here again (the page went back to drawing), in `mode` when given;
    // false: the page takes the pointer (it shows a selection). Either way the stroke drawn here
    // is cleared.
    void set_native(bool native, const std::string& mode = {});

private:
    enum class State { idle, drawing, finished, passed_on };

    void begin(double x, double y);
    void add_point(double x, double y);
    void finish();
    void switch_mode();
    void tell(const Json& event);
    void damage_segment(std::size_t from);
    void damage_stroke();
    void damage_dot();
    void draw(cairo_t* cr);
    void draw_hint(cairo_t* cr);
    void damage_hint();
    Json points_json() const;

    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static void on_realize(GtkWidget* widget, gpointer);

    struct Point {
        double x, y;
    };

    GtkWidget* area_ = nullptr;
    std::string mode_;
    std::string first_mode_;
    Tell tell_;
    std::optional<StrokeHint> hint_;
    GdkRectangle hint_box_{0, 0, 0, 0};  // where the hint was last drawn
    bool page_ready_ = false;
    State state_ = State::idle;
    std::vector<Point> points_;
    bool pointer_inside_ = false;
    Point pointer_{0, 0};
};

}  // namespace vistrel
