# What a screen reader sees of the editor, asked through pyatspi (the client library
# Orca is built on). Run by gui_accessibility.sh with Debian's /usr/bin/python3 inside a
# session bus with the AT-SPI registry; every step polls with a time-out.
#   gui_accessibility_probe.py tree TITLE WINDOW   the tree, the text, typing, menus
#   gui_accessibility_probe.py search TITLE         the search dialog's fields
#   gui_accessibility_probe.py save TITLE           the save dialog's formats and buttons
#   gui_accessibility_probe.py menu TITLE           the focus on an item of an open menu
import os
import subprocess
import sys
import time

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
    print("Speichern-Dialog: %s (gewählt: %s)" % (", ".join(r.name for r in radios), chosen[0]))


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
    else:
        search(sys.argv[2])
    print("OK " + sys.argv[1])
