"""Drives the share pages in headless Chromium, as a person at a browser
would, and prints what it saw as one JSON object on the last line of its
output. Each step waits a bounded time; the first step that fails ends the
run with {"failed": "<step>: <reason>"} beside what was seen before it.

Arguments (JSON on standard input):
  itemURL, fileURL   the two shares' start pages
  folderID           the folder to open; placemarkID the placemark in it
  moveTo             [lat, lng] the placemark is moved to through the panel
  kmlPath            a KML file uploaded into the folder
  fileFolder         a folder of Documents the file share opens
  fileUploadPath     a file uploaded through the file share
  out                folder for screenshots and downloads
  crowdFolderID      instead of the steps above: a folder of many items,
                     crowdChosenID the one chosen in the list
  timing             instead of the steps above: {"oldItemURL": the same
                     share with the page's script from before the labels,
                     "smallID", "smallCount": a folder of 200 placemarks,
                     "largeID", "largeCount": one of 2,000, "chosenID" and
                     "chosenTitle": a placemark amid the 2,000}
  baseMapOnly        instead of the steps above: only opens the page and
                     looks at its base map
"""
import json
import os
import struct
import sys
import time
import xml.etree.ElementTree as ElementTree
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

STEP_SECONDS = 30
RESULT = {}


def log(text):
    sys.stderr.write("[browser] %s\n" % text)
    sys.stderr.flush()


class StepFailed(Exception):
    pass


def wait(driver, what, condition, seconds=STEP_SECONDS):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.1).until(lambda d: condition(d))
    except Exception as e:  # the time-out, or the page went away
        status = ""
        try:
            status = driver.find_element(By.ID, "status").text
        except Exception:
            pass
        raise StepFailed("%s (status line: %r; %s)" % (what, status, type(e).__name__))


def browser(download_dir, profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1200,800",
                 "--user-data-dir=" + profile_dir):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(STEP_SECONDS)
    driver.set_script_timeout(STEP_SECONDS)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    return driver


def png_pixels(path):
    """Width, height and a pixel reader of an 8-bit RGB or RGBA PNG (what
    Chromium's screenshots are), decoded here without an imaging library."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line

    def pixel(x, y):
        row = rows[int(y)]
        return list(row[int(x) * channels:int(x) * channels + 3])
    return width, height, pixel


def wait_for_file(directory, suffix, seconds=STEP_SECONDS):
    deadline = time.time() + seconds
    while time.time() < deadline:
        done = [n for n in os.listdir(directory) if n.endswith(suffix)]
        if done:
            return os.path.join(directory, done[0])
        time.sleep(0.1)
    raise StepFailed("no downloaded %s file in %s: %s" % (suffix, directory, os.listdir(directory)))


def list_names(driver, selector):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, selector)]


def status_text(driver):
    return driver.find_element(By.ID, "status").text


# Two frames after the call: the page has painted what the script before it
# changed (a page still busy answers this late).
PAINTED = ("var done = arguments[arguments.length - 1];"
           "requestAnimationFrame(function () { requestAnimationFrame(function () { done(true); }); });")

# Whether the base map stands still: no zoom or pan running, and every tile
# in view has arrived and is drawn in full. A tile only shows once the map
# has taken it in, and then fades in over a fifth of a second; a picture
# taken before then shows the tile washed into the map's background.
TILES_SETTLED = (
    "if (document.querySelector('#map .leaflet-zoom-anim, #map .leaflet-pan-anim')) return false;"
    "var m = document.getElementById('map').getBoundingClientRect(), seen = 0;"
    "var t = document.querySelectorAll('#map img.leaflet-tile');"
    "for (var i = 0; i < t.length; i++) {"
    "  var r = t[i].getBoundingClientRect();"
    "  if (r.right <= m.left || r.left >= m.right || r.bottom <= m.top || r.top >= m.bottom) continue;"
    "  if (!t[i].complete || !t[i].naturalWidth || !t[i].classList.contains('leaflet-tile-loaded')"
    "      || getComputedStyle(t[i]).opacity !== '1') return false;"
    "  seen++;"
    "}"
    "return seen > 0;")


def tiles_settled(driver):
    return driver.execute_script(TILES_SETTLED)


def steady_pixels(driver, what, shot, probe, ready=None, seconds=STEP_SECONDS):
    """Takes pictures of the page into `shot` until two in a row agree at
    the points `probe(driver, pixel, scale)` reads (each picture once
    `ready` holds and the page has painted), and answers those samples. A
    busy machine paints late: one picture alone may catch the page
    halfway through a change."""
    deadline = time.time() + seconds
    previous = None
    while True:
        if ready is not None:
            wait(driver, what, ready, max(1.0, deadline - time.time()))
        driver.execute_async_script(PAINTED)
        driver.save_screenshot(shot)
        width, height, pixel = png_pixels(shot)
        scale = width / driver.execute_script("return window.innerWidth;")
        samples = probe(driver, pixel, scale)
        if samples == previous:
            return samples
        if time.time() > deadline:
            raise StepFailed("%s: the picture did not stand still (%r, then %r)" % (what, previous, samples))
        previous = samples


def item_share(driver, args, out):
    log("open the item share")
    driver.get(args["itemURL"])
    wait(driver, "page ready", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
    RESULT["rootNames"] = list_names(driver, "#items li .name")
    RESULT["baseMap"] = driver.find_element(By.ID, "map").get_attribute("data-base-map") or ""

    log("open the folder")
    folder = str(args["folderID"])
    driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % folder).click()
    wait(driver, "folder open", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-category") == folder)
    wait(driver, "items drawn", lambda d: int(d.find_element(By.ID, "map").get_attribute("data-drawn") or 0) > 0)
    RESULT["folderNames"] = list_names(driver, "#items li .name")
    RESULT["drawn"] = int(driver.find_element(By.ID, "map").get_attribute("data-drawn"))

    log("select the placemark")
    placemark = str(args["placemarkID"])
    driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % placemark).click()
    wait(driver, "panel shown", lambda d: d.find_element(By.ID, "panel").is_displayed()
         and d.find_element(By.ID, "panel").get_attribute("data-id") == placemark)
    RESULT["panelTitle"] = driver.find_element(By.ID, "panel-title").text
    # The map pans to the placemark; the probe waits until it has settled,
    # the marker's icon has arrived and every tile in view is drawn in full
    # (without a base map the test fails on its name, and the steps after
    # this one still run).
    marker = driver.find_element(By.CSS_SELECTOR, "#map img.leaflet-marker-icon")

    def map_settled(d):
        return (d.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0;", marker)
                and (not RESULT["baseMap"] or tiles_settled(d)))

    def probe(d, pixel, scale):
        box = d.execute_script(
            "var r = arguments[0].getBoundingClientRect(), m = document.getElementById('map').getBoundingClientRect();"
            "return {mx: r.left + r.width / 2, my: r.top + r.height / 2,"
            " left: m.left, top: m.top, right: m.right, bottom: m.bottom};", marker)
        # Two corners of the map away from the zoom buttons, the credit line
        # (bottom right) and the items.
        return {"marker": pixel(box["mx"] * scale, box["my"] * scale),
                "tiles": [pixel((box["right"] - 15) * scale, (box["top"] + 15) * scale),
                          pixel((box["left"] + 15) * scale, (box["bottom"] - 15) * scale)]}

    seen = steady_pixels(driver, "map settled", os.path.join(out, "item-map.png"), probe, map_settled)
    RESULT["markerPixel"] = seen["marker"]
    RESULT["tilePixels"] = seen["tiles"]
    RESULT["attribution"] = driver.execute_script(
        "var a = document.querySelector('#map .leaflet-control-attribution');"
        "return a ? a.textContent : '';")
    RESULT["tileCount"] = len(driver.find_elements(By.CSS_SELECTOR, "#map img.leaflet-tile"))

    log("drag the placemark")
    before = (driver.find_element(By.ID, "lat").get_attribute("value"),
              driver.find_element(By.ID, "lng").get_attribute("value"))
    ActionChains(driver).drag_and_drop_by_offset(marker, 80, 40).perform()
    wait(driver, "dragged placemark moved", lambda d: status_text(d) == "Moved." and (
        d.find_element(By.ID, "lat").get_attribute("value"),
        d.find_element(By.ID, "lng").get_attribute("value")) != before)
    RESULT["dragged"] = [float(driver.find_element(By.ID, "lat").get_attribute("value")),
                         float(driver.find_element(By.ID, "lng").get_attribute("value"))]

    log("move the placemark through the panel")
    for field, value in zip(("lat", "lng"), args["moveTo"]):
        box = driver.find_element(By.ID, field)
        box.clear()
        box.send_keys("%.6f" % value)
    driver.execute_script("document.getElementById('status').textContent = '';")
    driver.find_element(By.ID, "save-position").click()
    wait(driver, "placemark moved", lambda d: status_text(d) == "Moved.")
    RESULT["moved"] = True

    log("upload a KML file")
    driver.find_element(By.ID, "upload-file").send_keys(args["kmlPath"])
    wait(driver, "upload imported", lambda d: status_text(d).startswith("Imported"), 60)
    RESULT["afterUploadNames"] = list_names(driver, "#items li .name")
    driver.save_screenshot(os.path.join(out, "item-after-upload.png"))

    log("export the folder and download it")
    downloads = os.path.join(out, "downloads")
    wait(driver, "export enabled", lambda d: d.find_element(By.ID, "export-button").is_enabled())
    RESULT["exportTarget"] = driver.find_element(By.ID, "export-target").text
    driver.find_element(By.ID, "export-button").click()
    wait(driver, "exported", lambda d: d.find_element(By.ID, "download-link").is_displayed(), 60)
    path = wait_for_file(downloads, ".kml")
    RESULT["downloadName"] = os.path.basename(path)
    tree = ElementTree.parse(path)
    names = [e.text for e in tree.iter() if e.tag.endswith("}name") or e.tag == "name"]
    RESULT["downloadedNames"] = names
    os.remove(path)

    log("search")
    box = driver.find_element(By.ID, "search")
    box.clear()
    box.send_keys("Wannsee")
    driver.find_element(By.ID, "search-button").click()
    wait(driver, "search results", lambda d: "found" in d.find_element(By.ID, "crumbs").text)
    RESULT["searchNames"] = list_names(driver, "#items li .name")


def file_share(driver, args, out):
    log("open the file share")
    driver.get(args["fileURL"])
    wait(driver, "file page ready", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
    RESULT["fileNames"] = [e.get_attribute("data-name") for e in driver.find_elements(By.CSS_SELECTOR, "#files li")]

    log("open a folder of the file share and come back")
    driver.find_element(By.CSS_SELECTOR, '#files li.folder[data-name="%s"]' % args["fileFolder"]).click()
    wait(driver, "file folder open", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-path") == args["fileFolder"])
    RESULT["fileFolderNames"] = [e.get_attribute("data-name") for e in driver.find_elements(By.CSS_SELECTOR, "#files li")]
    driver.find_element(By.CSS_SELECTOR, '#crumbs a[data-path=""]').click()
    wait(driver, "back in Documents", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-path") == "")

    log("upload through the file share")
    driver.find_element(By.ID, "upload-file").send_keys(args["fileUploadPath"])
    wait(driver, "file uploaded", lambda d: status_text(d).startswith("Uploaded"), 60)
    RESULT["fileNamesAfterUpload"] = [e.get_attribute("data-name")
                                      for e in driver.find_elements(By.CSS_SELECTOR, "#files li")]
    driver.save_screenshot(os.path.join(out, "file-list.png"))

    log("download through the file share")
    name = os.path.basename(args["fileUploadPath"])
    driver.find_element(By.CSS_SELECTOR, '#files li[data-name="%s"] a.download' % name).click()
    path = wait_for_file(os.path.join(out, "downloads"), os.path.splitext(name)[1])
    RESULT["fileDownload"] = open(path, "rb").read().decode("utf-8", "replace")


def boxes_overlap(a, b):
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


def shown_labels(driver):
    """The boxes and texts of the item labels shown on the map now."""
    return driver.execute_script(
        "var out = [];"
        "document.querySelectorAll('#map .leaflet-tooltip').forEach(function (t) {"
        "  var s = getComputedStyle(t); if (s.display === 'none' || s.visibility === 'hidden' || s.opacity === '0') return;"
        "  var r = t.getBoundingClientRect(); if (!r.width) return;"
        "  out.push({text: t.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom});"
        "});"
        "return out;")


def markers_in_view(driver):
    return driver.execute_script(
        "var m = document.getElementById('map').getBoundingClientRect(), n = 0;"
        "document.querySelectorAll('#map .leaflet-marker-icon').forEach(function (e) {"
        "  var r = e.getBoundingClientRect();"
        "  if (r.right > m.left && r.left < m.right && r.bottom > m.top && r.top < m.bottom) n++;"
        "});"
        "return n;")


def ring_probe(driver, pixel, scale):
    """Three points of the selection's ring around the chosen placemark,
    which the map has brought to its middle: 24 px left of, below and
    above it."""
    middle = driver.execute_script(
        "var m = document.querySelector('#map').getBoundingClientRect(); return [m.left + m.width / 2, m.top + m.height / 2];")
    return [pixel((middle[0] + dx) * scale, (middle[1] + dy) * scale) for dx, dy in ((-24, 0), (0, 24), (0, -24))]


def crowded_folder(driver, args, out):
    """A folder of many placemarks: labels that give way to each other, the
    kinds named by their titles, a chosen item centred and marked."""
    log("open the crowded folder")
    driver.get(args["itemURL"])
    wait(driver, "page ready", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
    folder = str(args["crowdFolderID"])
    driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % folder).click()
    wait(driver, "folder open", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-category") == folder)
    wait(driver, "items drawn", lambda d: int(d.find_element(By.ID, "map").get_attribute("data-drawn") or 0) > 0)
    time.sleep(1)
    RESULT["kinds"] = sorted(set(list_names(driver, "#items li .note")))
    driver.save_screenshot(os.path.join(out, "crowd-folder.png"))
    labels = shown_labels(driver)
    RESULT["labelCount"] = len(labels)
    RESULT["markersInView"] = markers_in_view(driver)
    RESULT["labelOverlaps"] = sum(1 for i in range(len(labels)) for j in range(i + 1, len(labels))
                                  if boxes_overlap(labels[i], labels[j]))

    log("zoom in: more labels find room")
    driver.execute_script("window.__itemMap.setZoom(window.__itemMap.getZoom() + 3, {animate: false});")
    time.sleep(1)
    zoomed = shown_labels(driver)
    RESULT["zoomedLabelCount"] = len(zoomed)
    RESULT["zoomedMarkersInView"] = markers_in_view(driver)
    RESULT["zoomedLabelOverlaps"] = sum(1 for i in range(len(zoomed)) for j in range(i + 1, len(zoomed))
                                        if boxes_overlap(zoomed[i], zoomed[j]))
    driver.save_screenshot(os.path.join(out, "crowd-zoomed.png"))

    log("choose an item in the list")
    chosen = str(args["crowdChosenID"])
    row = driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % chosen)
    driver.execute_script("arguments[0].scrollIntoView();", row)
    row.click()
    wait(driver, "chosen item marked", lambda d: d.find_element(By.ID, "map").get_attribute("data-selected") == chosen)
    centre = driver.execute_script("var c = window.__itemMap.getCenter(); return [c.lat, c.lng];")
    RESULT["centre"] = centre
    RESULT["chosenKind"] = driver.find_element(By.ID, "panel-type").text
    # The ring around the chosen placemark, 24 px from its point.
    RESULT["ringPixels"] = steady_pixels(
        driver, "chosen item drawn", os.path.join(out, "crowd-selected.png"), ring_probe,
        lambda d: d.find_element(By.ID, "map").get_attribute("data-selected") == chosen)


def labels_placed(driver):
    return int(driver.find_element(By.ID, "map").get_attribute("data-labels-placed") or 0)


def open_folder_timed(driver, url, folder, count, labelled):
    """Seconds from the click on a folder's row until its items are drawn,
    their labels placed (where the page places them) and painted."""
    # What the page before asked for is dropped first.
    driver.get("about:blank")
    driver.get(url)
    wait(driver, "page ready", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
    before = labels_placed(driver)
    row = driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % folder)
    started = time.time()
    row.click()
    wait(driver, "folder of %d drawn" % count, lambda d:
         d.find_element(By.TAG_NAME, "body").get_attribute("data-category") == str(folder)
         and d.find_element(By.ID, "map").get_attribute("data-drawn") == str(count)
         and (not labelled or labels_placed(d) > before), 120)
    driver.execute_async_script(PAINTED)
    return time.time() - started


def wait_for_icons(driver, seconds):
    """Until every placemark's icon has arrived: the share serves them one
    at a time, thousands take a while, and each one's arrival is drawn."""
    wait(driver, "icons loaded", lambda d: d.execute_script(
        "var icons = document.querySelectorAll('#map img.leaflet-marker-icon');"
        "for (var i = 0; i < icons.length; i++) if (!icons[i].complete) return false;"
        "return icons.length > 0;"), seconds)


def zoom_step_timed(driver, step):
    """Milliseconds the page takes for one zoom step without animation,
    from the call until the labels of the new view are placed and painted."""
    return driver.execute_async_script(
        "var done = arguments[arguments.length - 1], map = document.getElementById('map');"
        "var before = +(map.getAttribute('data-labels-placed') || 0), started = performance.now();"
        "window.__itemMap.setZoom(window.__itemMap.getZoom() + arguments[0], {animate: false});"
        "(function settled() {"
        "  if (+(map.getAttribute('data-labels-placed') || 0) <= before) { setTimeout(settled, 0); return; }"
        "  requestAnimationFrame(function () { requestAnimationFrame(function () {"
        "    done(performance.now() - started); }); });"
        "})();", step)


def icons_under_labels(driver):
    """Shown labels that cover a placemark's icon other than their own."""
    return driver.execute_script(
        "var icons = [], n = 0;"
        "document.querySelectorAll('#map .leaflet-marker-icon').forEach(function (e) {"
        "  icons.push({r: e.getBoundingClientRect(), title: e.getAttribute('title')}); });"
        "document.querySelectorAll('#map .leaflet-tooltip').forEach(function (t) {"
        "  if (getComputedStyle(t).display === 'none') return;"
        "  var r = t.getBoundingClientRect(); if (!r.width) return;"
        "  icons.forEach(function (i) {"
        "    if (i.title === t.textContent) return;"
        "    var b = i.r; if (r.left < b.right - 0.5 && b.left < r.right - 0.5 && r.top < b.bottom - 0.5 && b.top < r.bottom - 0.5) n++;"
        "  });"
        "});"
        "return n;")


def timing(driver, args, out):
    """A crowded folder opened in the page and in the page before the
    labels, in turns; zoom steps; pictures at 200 and 2,000 placemarks; a
    placemark chosen amid the 2,000."""
    t = args["timing"]
    RESULT["openOld"], RESULT["openNew"] = [], []
    for _ in range(2):
        log("open %d placemarks in the page before the labels" % t["largeCount"])
        RESULT["openOld"].append(open_folder_timed(driver, t["oldItemURL"], t["largeID"], t["largeCount"], False))
        log("open %d placemarks in the page" % t["largeCount"])
        RESULT["openNew"].append(open_folder_timed(driver, args["itemURL"], t["largeID"], t["largeCount"], True))
    driver.save_screenshot(os.path.join(out, "crowd-2000.png"))
    labels = shown_labels(driver)
    RESULT["largeLabels"] = len(labels)
    RESULT["largeMarkersInView"] = markers_in_view(driver)
    RESULT["largeOverlaps"] = sum(1 for i in range(len(labels)) for j in range(i + 1, len(labels))
                                  if boxes_overlap(labels[i], labels[j]))
    RESULT["largeIconsUnderLabels"] = icons_under_labels(driver)

    log("zoom steps with %d placemarks, once their icons are there" % t["largeCount"])
    wait_for_icons(driver, 360)
    # In until the placemarks stand far enough apart for their titles.
    RESULT["zoomSteps"] = [zoom_step_timed(driver, 1) for _ in range(5)]
    labels = shown_labels(driver)
    RESULT["zoomedLabels"] = len(labels)
    RESULT["zoomedMarkersInView"] = markers_in_view(driver)
    RESULT["zoomedOverlaps"] = sum(1 for i in range(len(labels)) for j in range(i + 1, len(labels))
                                   if boxes_overlap(labels[i], labels[j]))
    RESULT["zoomedIconsUnderLabels"] = icons_under_labels(driver)
    driver.save_screenshot(os.path.join(out, "crowd-2000-zoomed.png"))
    RESULT["zoomSteps"] += [zoom_step_timed(driver, -1) for _ in range(5)]

    log("choose a placemark amid the %d" % t["largeCount"])
    chosen = str(t["chosenID"])
    row = driver.find_element(By.CSS_SELECTOR, '#items li[data-id="%s"]' % chosen)
    driver.execute_script("arguments[0].scrollIntoView();", row)
    before = labels_placed(driver)
    row.click()
    wait(driver, "chosen item marked", lambda d: d.find_element(By.ID, "map").get_attribute("data-selected") == chosen
         and labels_placed(d) > before)
    RESULT["chosenRingPixels"] = steady_pixels(
        driver, "chosen item drawn", os.path.join(out, "crowd-2000-chosen.png"), ring_probe)
    RESULT["chosenLabelShown"] = any(label["text"] == t["chosenTitle"] for label in shown_labels(driver))
    middle = driver.execute_script(
        "var m = document.querySelector('#map').getBoundingClientRect(); return [m.left + m.width / 2, m.top + m.height / 2];")
    # Whether a neighbour's icon stands where the ring is probed: else the
    # probe would not show that the ring lies above the icons.
    RESULT["iconsUnderRing"] = driver.execute_script(
        "var x = arguments[0], y = arguments[1], n = 0;"
        "[[-24, 0], [0, 24], [0, -24]].forEach(function (d) {"
        "  document.querySelectorAll('#map .leaflet-marker-icon').forEach(function (e) {"
        "    var r = e.getBoundingClientRect();"
        "    if (x + d[0] >= r.left && x + d[0] <= r.right && y + d[1] >= r.top && y + d[1] <= r.bottom) n++;"
        "  });"
        "});"
        "return n;", middle[0], middle[1])

    log("open %d placemarks" % t["smallCount"])
    RESULT["openSmall"] = open_folder_timed(driver, args["itemURL"], t["smallID"], t["smallCount"], True)
    driver.save_screenshot(os.path.join(out, "crowd-200.png"))
    RESULT["smallLabels"] = len(shown_labels(driver))


def base_map_only(driver, args, out):
    log("open the item share for its base map")
    driver.get(args["itemURL"])
    wait(driver, "page ready", lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
    RESULT["baseMap"] = driver.find_element(By.ID, "map").get_attribute("data-base-map") or ""
    if not RESULT["baseMap"]:
        return

    def probe(d, pixel, scale):
        box = d.execute_script(
            "var m = document.getElementById('map').getBoundingClientRect();"
            "return {left: m.left, top: m.top, right: m.right, bottom: m.bottom};")
        return [pixel((box["right"] - 15) * scale, (box["top"] + 15) * scale),
                pixel((box["left"] + 15) * scale, (box["bottom"] - 15) * scale),
                pixel((box["left"] + box["right"]) / 2 * scale, (box["top"] + box["bottom"]) / 2 * scale)]

    RESULT["tilePixels"] = steady_pixels(driver, "tiles drawn", os.path.join(out, "base-map.png"), probe,
                                         tiles_settled)
    RESULT["attribution"] = driver.execute_script(
        "var a = document.querySelector('#map .leaflet-control-attribution');"
        "return a ? a.textContent : '';")


def main():
    args = json.loads(sys.stdin.read())
    out = args["out"]
    os.makedirs(os.path.join(out, "downloads"), exist_ok=True)
    os.makedirs(os.path.join(out, "profile"), exist_ok=True)
    driver = None
    try:
        driver = browser(os.path.join(out, "downloads"), os.path.join(out, "profile"))
        if "crowdFolderID" in args:
            crowded_folder(driver, args, out)
        elif "timing" in args:
            timing(driver, args, out)
        elif args.get("baseMapOnly"):
            base_map_only(driver, args, out)
        else:
            item_share(driver, args, out)
            file_share(driver, args, out)
    except Exception as e:
        RESULT["failed"] = "%s: %s" % (type(e).__name__, e)
        if driver is not None:
            try:
                driver.save_screenshot(os.path.join(out, "failed.png"))
                RESULT["console"] = [entry.get("message") for entry in driver.get_log("browser")][-10:]
            except Exception:
                pass
    finally:
        if driver is not None:
            driver.quit()
    print(json.dumps(RESULT))


if __name__ == "__main__":
    main()
