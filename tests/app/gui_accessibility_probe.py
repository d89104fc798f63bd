# What a screen reader sees of the editor, asked through pyatspi (the client library
# Orca is built on). Run by gui_accessibility.sh with Debian's /usr/bin/python3 inside a
# session bus with the AT-SPI registry; every step polls with a time-out.
#   gui_accessibility_probe.py tree TITLE WINDOW   the tree, the text, typing, menus
#   gui_accessibility_probe.py search TITLE         the search dialog's fields
#   gui_accessibility_probe.py save TITLE           the save dialog's formats and buttons
#   gui_accessibility_probe.py characters TITLE     a palette's characters in the menu "Zeichen"
#   gui_accessibility_probe.py value TITLE          the layout dialog's font-size slider
#   gui_accessibility_probe.py bar TITLE            the focus on the title of a menu opened by F10
#   gui_accessibility_probe.py menu TITLE           the focus on an item of an open menu
import os
import subprocess
import sys
import time
import unicodedata

import pyatspi
from gi.repository import GLib

WAIT = float(os.environ.get("GUI_WAIT", "60"))


def fail(what):
    print("FAIL: " + what)
    sys.exit(1)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(condition, what):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        pump()
        try:
            result = condition()
        except Exception:  # an object that went away while we looked
            result = None
        if result:
            return result
        time.sleep(0.05)
    fail(what)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def find(node, role, name=None):
    for child in children(node):
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name):
            return child
    return None


def editor_frame(title):
    # Once GTK has shown a dialog, its own bridge lists the process a second time (with
    # the GTK windows only): the frame is looked for in every application of that name.
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "Orvek-Editor":
            frame = find(app, pyatspi.ROLE_FRAME, title)
            if frame is not None:
                return frame
    return None


def attributes(text, offset):
    attrs, start, end = text.getAttributes(offset)
    return dict(item.split(":", 1) for item in attrs.split(";") if item), start, end


def tree(title, window):
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s« der Anwendung »Orvek-Editor«" % title)
    area = wait(lambda: find(frame, pyatspi.ROLE_TEXT), "kein Textbereich im Rahmen")
    text = area.queryText()
    content = text.getText(0, -1)
    if content != "Hallo fett und x2":
        fail("Text »%r«" % content)
    if text.caretOffset != 0:
        fail("Cursor bei %d statt 0" % text.caretOffset)
    states = area.getState()
    for state in (pyatspi.STATE_EDITABLE, pyatspi.STATE_MULTI_LINE):
        if not states.contains(state):
            fail("der Textbereich hat den Zustand %s nicht" % state)
    if text.getTextAtOffset(7, pyatspi.TEXT_BOUNDARY_WORD_START) != ("fett ", 6, 11):
        fail("Wort bei 7: %r" % (text.getTextAtOffset(7, pyatspi.TEXT_BOUNDARY_WORD_START),))
    if text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_LINE_START) != ("Hallo fett und x2", 0, 17):
        fail("Zeile bei 2: %r" % (text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_LINE_START),))

    # Screen positions: the frame lies where X has the window, the first character
    # inside it, and the point at that character is the text area's.
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], check=True,
                           capture_output=True, text=True).stdout
    geometry = dict(line.split("=", 1) for line in shell.split())
    placed = tuple(int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def extents(node):
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)
    wait(lambda: extents(frame) == placed, "Rahmen bei %r statt %r" % (extents(frame), placed))
    fx, fy, fw, fh = placed
    first = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    cx, cy, cw, ch = first
    if cw <= 0 or ch <= 0 or cx < fx or cy < fy or cx + cw > fx + fw or cy + ch > fy + fh:
        fail("das erste Zeichen bei %r liegt nicht im Rahmen %r" % (first, placed))
    middle = (cx + cw // 2, cy + ch // 2)
    if text.getOffsetAtPoint(middle[0], middle[1], pyatspi.DESKTOP_COORDS) != 0:
        fail("an %r steht Zeichen %d statt 0" % (middle, text.getOffsetAtPoint(middle[0], middle[1],
                                                                              pyatspi.DESKTOP_COORDS)))
    at = frame.queryComponent().getAccessibleAtPoint(middle[0], middle[1], pyatspi.DESKTOP_COORDS)
    if at is None or at.getRole() != pyatspi.ROLE_TEXT:
        fail("an %r liegt %r statt des Textbereichs" % (middle, at))
    print("Rahmen %r, erstes Zeichen %r" % (placed, tuple(first)))

    # Typing: one insertion event per change with its offset and text, and the caret.
    inserted, carets = [], []
    pyatspi.Registry.registerEventListener(
        lambda e: inserted.append((e.detail1, e.detail2, e.any_data)), "object:text-changed:insert")
    pyatspi.Registry.registerEventListener(lambda e: carets.append(e.detail1), "object:text-caret-moved")
    pump()
    time.sleep(0.5)  # the registration reaches the editor through the registry
    pump()
    subprocess.run(["xdotool", "type", "Wort"], check=True)
    wait(lambda: "".join(t for _, _, t in inserted) == "Wort",
         "Einfügungen %r statt »Wort«" % (inserted,))
    offset = 0
    for at, length, typed in inserted:
        if at != offset or length != len(typed):
            fail("Einfügung %r bei Versatz %d erwartet" % ((at, length, typed), offset))
        offset += length
    wait(lambda: carets and carets[-1] == 4, "Cursor-Ereignisse %r enden nicht bei 4" % (carets,))
    if text.getText(0, -1) != "WortHallo fett und x2" or text.caretOffset != 4:
        fail("nach dem Tippen: %r, Cursor %d" % (text.getText(0, -1), text.caretOffset))

    # Backspace: the deletion names its offset and the character it removed.
    deleted = []
    pyatspi.Registry.registerEventListener(
        lambda e: deleted.append((e.detail1, e.detail2, e.any_data)), "object:text-changed:delete")
    pump()
    time.sleep(0.5)
    pump()
    subprocess.run(["xdotool", "key", "BackSpace"], check=True)
    wait(lambda: deleted, "kein Ereignis für das Löschen")
    if deleted != [(3, 1, "t")]:
        fail("Löschen: %r statt [(3, 1, 't')]" % (deleted,))
    wait(lambda: carets[-1] == 3, "Cursor-Ereignisse %r enden nicht bei 3" % (carets,))
    subprocess.run(["xdotool", "type", "t"], check=True)
    wait(lambda: text.getText(0, -1) == "WortHallo fett und x2", "»t« kommt nicht wieder an")

    # The caret set from outside: typing goes there. Deleting through the editable text
    # takes the letter out again and names it in its event.
    if not text.setCaretOffset(9):
        fail("der Cursor lässt sich nicht setzen")
    wait(lambda: text.caretOffset == 9, "der Cursor steht bei %d statt 9" % text.caretOffset)
    subprocess.run(["xdotool", "type", "X"], check=True)
    wait(lambda: text.getText(0, -1) == "WortHalloX fett und x2",
         "nach setCaretOffset(9) und »X«: %r" % text.getText(0, -1))
    deleted.clear()
    if not area.queryEditableText().deleteText(9, 10):
        fail("deleteText(9, 10) wird abgelehnt")
    wait(lambda: text.getText(0, -1) == "WortHallo fett und x2", "deleteText: %r" % text.getText(0, -1))
    wait(lambda: deleted == [(9, 1, "X")], "Löschen durch deleteText: %r" % (deleted,))
    wait(lambda: text.caretOffset == 9, "nach deleteText steht der Cursor bei %d" % text.caretOffset)

    # Emphasis as text attributes: the bold word and the superscript digit.
    bold, start, end = attributes(text, 10)
    if bold.get("weight") != "700" or (start, end) != (10, 14):
        fail("fett: %r %d-%d" % (bold, start, end))
    plain, _, _ = attributes(text, 4)
    if plain.get("weight") != "400" or plain.get("text-position") != "baseline":
        fail("normal: %r" % plain)
    sup, start, end = attributes(text, 20)
    if sup.get("text-position") != "super" or (start, end) != (20, 21):
        fail("hochgestellt: %r %d-%d" % (sup, start, end))

    # The menu "Datei" by its items' names; "Öffnen…" opens the file dialog by its action.
    bar = wait(lambda: find(frame, pyatspi.ROLE_MENU_BAR), "keine Menüleiste")
    datei = wait(lambda: find(bar, pyatspi.ROLE_MENU, "Datei"), "kein Menü »Datei«")
    names = [c.name for c in children(datei) if c.getRole() != pyatspi.ROLE_SEPARATOR]
    for wanted in ("Neu", "Öffnen…", "Öffne letzte", "Speichern", "Drucken…"):
        if wanted not in names:
            fail("»%s« fehlt in »Datei«: %r" % (wanted, names))
    if find(datei, pyatspi.ROLE_MENU, "Öffne letzte") is None:
        fail("»Öffne letzte« ist kein Untermenü")
    open_item = find(datei, pyatspi.ROLE_MENU_ITEM, "Öffnen…")
    action = open_item.queryAction()
    if action.nActions != 1 or action.getKeyBinding(0) != "<Control>o":
        fail("»Öffnen…«: %d Aktionen, Tastenkürzel %r" % (action.nActions, action.getKeyBinding(0)))
    if not open_item.getState().contains(pyatspi.STATE_ENABLED):
        fail("»Öffnen…« ist nicht aktiviert")
    if not action.doAction(0):
        fail("»Öffnen…« lässt sich nicht auslösen")
    print("Datei: " + ", ".join(names))


def search(title):
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    dialog = wait(lambda: find(frame, pyatspi.ROLE_DIALOG, "Suche/ersetze"), "kein Dialog »Suche/ersetze«")
    for label in ("Suchen", "Ersetzen durch"):
        field = wait(lambda: find(dialog, pyatspi.ROLE_ENTRY, label), "kein Feld »%s«" % label)
        relations = [r for r in field.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        if not relations or relations[0].getTarget(0).name != label:
            fail("das Feld »%s« nennt sein Etikett nicht" % label)
    # The query field has the keyboard when the dialog opens.
    query = find(dialog, pyatspi.ROLE_ENTRY, "Suchen")
    wait(lambda: query.getState().contains(pyatspi.STATE_FOCUSED), "das Feld »Suchen« hat den Fokus nicht")
    box = wait(lambda: find(dialog, pyatspi.ROLE_CHECK_BOX, "Regulärer Ausdruck"), "kein »Regulärer Ausdruck«")
    if box.getState().contains(pyatspi.STATE_CHECKED):
        fail("»Regulärer Ausdruck« ist angekreuzt")
    # Its action toggles it as a click does, and back.
    for checked in (True, False):
        if not box.queryAction().doAction(0):
            fail("»Regulärer Ausdruck« lässt sich nicht auslösen")
        wait(lambda: box.getState().contains(pyatspi.STATE_CHECKED) == checked,
             "»Regulärer Ausdruck« ist nach der Aktion %sangekreuzt" % ("nicht " if checked else ""))
    wait(lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Alle ersetzen"), "kein Knopf »Alle ersetzen«")
    print("Suchdialog: " + ", ".join(c.name for c in children(dialog) if c.getRole() != pyatspi.ROLE_LABEL))


def save(title):
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    dialog = wait(lambda: find(frame, pyatspi.ROLE_DIALOG, "Dokument speichern"), "kein Dialog »Dokument speichern«")
    radios = wait(lambda: [c for c in children(dialog) if c.getRole() == pyatspi.ROLE_RADIO_BUTTON],
                  "keine Formate im Speichern-Dialog")
    chosen = [r.name for r in radios if r.getState().contains(pyatspi.STATE_CHECKED)]
    if len(radios) < 3 or len(chosen) != 1:
        fail("Formate %r, gewählt %r" % ([r.name for r in radios], chosen))
    for name in ("Speichern", "Abbrechen"):
        if find(dialog, pyatspi.ROLE_PUSH_BUTTON, name) is None:
            fail("kein Knopf »%s«" % name)
    # While the dialog has the window, its text cannot be changed from outside.
    area = find(frame, pyatspi.ROLE_TEXT)
    if area.queryEditableText().insertText(0, "x", 1):
        fail("insertText wird angenommen, während der Speichern-Dialog offen ist")
    print("Speichern-Dialog: %s (gewählt: %s)" % (", ".join(r.name for r in radios), chosen[0]))


def characters(title):
    # The palette of "Zeichen"'s second group is open in the menu: its characters are
    # named by their Unicode names, and the action of one inserts it at the caret.
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    area = wait(lambda: find(frame, pyatspi.ROLE_TEXT), "kein Textbereich im Rahmen")
    text = area.queryText()
    menus = wait(lambda: find(frame, pyatspi.ROLE_MENU_BAR), "keine Menüleiste")
    zeichen = wait(lambda: find(menus, pyatspi.ROLE_MENU, "Zeichen"), "kein Menü »Zeichen«")
    group = zeichen.getChildAtIndex(1)
    panel = wait(lambda: find(group, pyatspi.ROLE_PANEL), "keine Palette in »%s«" % group.name)

    def buttons():
        found = [c for c in children(panel) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        return found if len(found) > 10 else None
    found = wait(buttons, "keine Zeichen in der Palette »%s«" % group.name)
    names = [b.name for b in found if b.name != "Palette anheften"]
    for name in names:
        try:
            unicodedata.lookup(name)
        except KeyError:
            fail("»%s« ist kein Unicode-Name" % name)
    if "Palette anheften" not in [b.name for b in found]:
        fail("kein Knopf »Palette anheften« in der Palette")
    chosen = next(b for b in found if b.name != "Palette anheften")
    before, caret = text.getText(0, -1), text.caretOffset
    if not chosen.queryAction().doAction(0):
        fail("»%s« lässt sich nicht auslösen" % chosen.name)
    wanted = before[:caret] + unicodedata.lookup(chosen.name) + before[caret:]
    wait(lambda: text.getText(0, -1) == wanted, "nach »%s«: %r statt %r" % (chosen.name, text.getText(0, -1), wanted))
    print("Palette »%s«: %d Zeichen, eingefügt: %s" % (group.name, len(names), chosen.name))


def value(title):
    # The layout dialog's font size: a slider whose value can be set within its range.
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    dialog = wait(lambda: find(frame, pyatspi.ROLE_DIALOG, "Layout"), "kein Dialog »Layout«: %r" % [(c.getRoleName(), c.name) for c in children(frame)])
    slider = wait(lambda: find(dialog, pyatspi.ROLE_SLIDER, "Schriftgröße"), "kein Regler »Schriftgröße«")
    v = slider.queryValue()
    low, high, old = v.minimumValue, v.maximumValue, v.currentValue
    if not low <= old <= high or low >= high:
        fail("Schriftgröße %r außerhalb von %r bis %r" % (old, low, high))
    for wanted, shown in ((old + 2, old + 2), (high + 100, high), (old, old)):
        v.currentValue = wanted
        wait(lambda: abs(slider.queryValue().currentValue - shown) < 1e-6,
             "Schriftgröße %r statt %r" % (slider.queryValue().currentValue, shown))
    done = wait(lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Fertig"), "kein Knopf »Fertig«")
    if not done.queryAction().doAction(0):
        fail("»Fertig« lässt sich nicht auslösen")
    wait(lambda: find(frame, pyatspi.ROLE_DIALOG, "Layout") is None, "»Fertig« schließt den Dialog nicht")
    print("Schriftgröße %g (%g bis %g)" % (old, low, high))


def bar(title):
    # F10 has opened the first menu: its title has the focus.
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    menus = wait(lambda: find(frame, pyatspi.ROLE_MENU_BAR), "keine Menüleiste")
    first = menus.getChildAtIndex(0)
    wait(lambda: first.getState().contains(pyatspi.STATE_FOCUSED), "»%s« hat den Fokus nicht" % first.name)
    print("Fokus auf dem Menü »%s«" % first.name)


def menu(title):
    # F10 and Down have put the keyboard into the first menu: its item has the focus.
    frame = wait(lambda: editor_frame(title), "kein Rahmen »%s«" % title)
    bar = wait(lambda: find(frame, pyatspi.ROLE_MENU_BAR), "keine Menüleiste")
    first = bar.getChildAtIndex(0)

    def focused_item():
        for item in children(first):
            if item.getState().contains(pyatspi.STATE_FOCUSED):
                return item
        return None
    item = wait(focused_item, "kein Eintrag von »%s« hat den Fokus" % first.name)
    print("Fokus im Menü »%s«: %s" % (first.name, item.name))


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        tree(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "save":
        save(sys.argv[2])
    elif sys.argv[1] == "menu":
        menu(sys.argv[2])
    elif sys.argv[1] == "characters":
        characters(sys.argv[2])
    elif sys.argv[1] == "value":
        value(sys.argv[2])
    elif sys.argv[1] == "bar":
        bar(sys.argv[2])
    else:
        search(sys.argv[2])
    print("OK " + sys.argv[1])
