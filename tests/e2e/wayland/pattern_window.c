/* A Wayland window showing a known test pattern: four quadrants, red top-left, green top-right,
 * blue bottom-left, white bottom-right. Its app id is "vistrel-test-pattern" whatever the program
 * file is called, or APP_ID when given (to stand in for another application). Prints "drawn" once the pattern has been drawn, then "press X Y" and "release X Y"
 * for the left button and "key NAME" for each key pressed, so a test can tell its input arrived.
 * Usage: pattern_window WIDTH HEIGHT TITLE [APP_ID] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    (void)data;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int q = 0; q < 4; ++q) {
        cairo_set_source_rgb(cr, colours[q][0], colours[q][1], colours[q][2]);
        cairo_rectangle(cr, (q % 2) * (w / 2), (q / 2) * (h / 2), w - (q % 2) * (w / 2), h - (q / 2) * (h / 2));
        cairo_fill(cr);
    }
    static gboolean told = FALSE;
    if (!told) {
        told = TRUE;
        printf("drawn\n");
        fflush(stdout);
    }
    return TRUE;
}

static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    (void)widget;
    (void)data;
    if (event->button == 1 && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)) {
        printf("%s %d %d\n", event->type == GDK_BUTTON_PRESS ? "press" : "release", (int)event->x, (int)event->y);
        fflush(stdout);
    }
    return FALSE;
}

static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    (void)widget;
    (void)data;
    printf("key %s\n", gdk_keyval_name(event->keyval));
    fflush(stdout);
    return FALSE;
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    /* the app id the compositor reports: the test pattern's own, or another application's */
    g_set_prgname(argc > 4 ? argv[4] : "vistrel-test-pattern");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[3]);
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, atoi(argv[1]), atoi(argv[2]));
    g_signal_connect(area, "draw", G_CALLBACK(draw), NULL);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), NULL);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), NULL);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
