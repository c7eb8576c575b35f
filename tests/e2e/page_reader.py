#!/usr/bin/python3
"""Reads a page of the running application as a screen reader does, through the desktop's
accessibility bus (AT-SPI): elements are found by their HTML id in the window with a given title (or, written "name:TEXT",
by the first element whose accessible name or whole text is TEXT; written "part:TEXT", by the first
whose name or text contains TEXT).
An element that is not rendered (removed, or hidden by its `hidden` attribute) reads "absent".

  page_reader.py text TITLE ID                  the element's text (a button's label, a field's value)
  page_reader.py wait TITLE ID TEXT [SECONDS]   waits until the element's text is TEXT; prints the last
                                                text read (so the caller compares it)
  page_reader.py wait-part TITLE ID TEXT [SECONDS]   the same, until the text contains TEXT
  page_reader.py point TITLE ID                 "X Y": the screen point in the middle of the element,
                                                scrolled into view first
"""
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402 (needs the version chosen above)

warnings.simplefilter('ignore', DeprecationWarning)
ABSENT = 'absent'


def children(node):
    try:
        return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c is not None]
    except GLib.Error:
        return []


def web_document(title):
    """The page shown in the first live window titled TITLE, or None. A program that replaced itself
    (a restart) can leave its old window listed for a while, with no page process behind it."""
    for app in children(Atspi.get_desktop(0)):
        for frame in children(app):
            try:
                if frame.get_name() != title:
                    continue
                pending = [frame]
                while pending:
                    node = pending.pop()
                    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                        node.get_attributes()  # answers only when the page process is alive
                        return node
                    pending.extend(children(node))
            except GLib.Error:
                continue
    return None


def first(node, wanted):
    """The first element (in page order) whose accessible name or text is wanted."""
    if wanted(text_of(node)):
        return node
    for child in children(node):
        found = first(child, wanted)
        if found is not None:
            return found
    return None


def element(title, element_id):
    doc = web_document(title)
    if doc is None:
        return None
    kind, _, text = element_id.partition(':')
    if kind == 'name':
        return first(doc, lambda name: name == text)
    if kind == 'part':
        return first(doc, lambda name: text in name)
    any_state = Atspi.CollectionMatchType.ALL
    rule = Atspi.MatchRule.new(Atspi.StateSet.new([]), any_state, {'id': element_id}, any_state,
                               [], any_state, [], any_state, False)
    try:
        found = doc.get_collection_iface().get_matches(rule, Atspi.CollectionSortOrder.CANONICAL, 1, True)
    except GLib.Error:
        return None
    return found[0] if found else None


def text_of(node):
    """A field's value, else the element's name (a button's label), else its text."""
    if node is None:
        return ABSENT
    try:
        text = node.get_text_iface()
        value = text.get_text(0, text.get_character_count()) if text else ''
        if node.get_editable_text_iface() is not None:
            return value
        return node.get_name() or value
    except GLib.Error:
        return ABSENT


def point_of(node):
    component = node.get_component_iface()
    try:
        component.scroll_to(Atspi.ScrollType.ANYWHERE)
    except (AttributeError, GLib.Error):
        pass
    box = component.get_extents(Atspi.CoordType.SCREEN)
    return f'{box.x + box.width // 2} {box.y + box.height // 2}'


def wait(title, element_id, wanted, seconds, matches):
    end = time.monotonic() + seconds
    while True:
        text = text_of(element(title, element_id))
        if matches(text, wanted) or time.monotonic() >= end:
            return text
        time.sleep(0.2)


def main(argv):
    command, title, element_id = argv[1], argv[2], argv[3]
    if command == 'text':
        print(text_of(element(title, element_id)))
    elif command == 'point':
        node = element(title, element_id)
        print(point_of(node) if node is not None else ABSENT)
    elif command in ('wait', 'wait-part'):
        seconds = float(argv[5]) if len(argv) > 5 else 15
        matches = (lambda text, wanted: text == wanted) if command == 'wait' else (lambda text, wanted: wanted in text)
        print(wait(title, element_id, argv[4], seconds, matches))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
