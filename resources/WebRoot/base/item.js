// The item share's page: a folder's items in a list, the same items on a
// map, a panel for the selected item (move a placemark, export, download)
// and uploads into the open folder.
"use strict";

(function () {
  var state = {
    rootID: 1,
    categoryID: 0,
    category: null, // item object of the open folder
    entries: [], // item objects of the list shown
    shapes: {}, // map answer of each drawn item, by item id
    layers: {}, // map layer of each drawn item, by item id
    order: [], // ids of the drawn items in the list's order
    selected: null, // the selected list entry
    busy: false,
    action: null, // the share's number of this page's export or upload
  };
  var map = null;
  var itemLayer = null;

  function $(id) {
    return document.getElementById(id);
  }

  // A shortcut is described by the item it stands for.
  function describedID(entry) {
    return entry.linkID || entry.itemID;
  }

  // The titles of the item kinds the share names in its answers.
  var KIND_TITLES = {
    folder: "Folder",
    place: "Placemark",
    trackpath: "Track",
    polyline: "Line",
    multiline: "Multi-segment Line",
    polygon: "Polygon",
    route: "Route",
    rectangle: "Rectangle",
    circle: "Circle",
    shape: "Shape",
    screenshot: "Screenshot",
    offlinemap: "Offline Map",
    onlinemap: "Online Map",
    imageoverlay: "Image Overlay",
  };

  function kindTitle(type) {
    return KIND_TITLES[type] || "Item";
  }

  function fail(error) {
    Share.showProgress(null);
    Share.setStatus(error && error.message ? error.message : String(error), true);
  }

  // ---- Map ----

  function setUpMap() {
    if (typeof L === "undefined") {
      Share.setStatus("The map library could not be loaded; the list still works.", true);
      return Promise.resolve();
    }
    map = L.map("map", { zoomControl: true, attributionControl: false, worldCopyJump: true });
    map.setView([20, 0], 2);
    // For scripts that drive the page (the share's browser tests).
    window.__itemMap = map;
    itemLayer = L.featureGroup().addTo(map);
    // Labels over the icons, the selection's ring between the two: the
    // chosen item's ring is never hidden under a neighbour's icon.
    map.createPane("itemSelection").style.zIndex = 640;
    labels.pane = map.createPane("itemLabels");
    labels.pane.style.zIndex = 650;
    labels.pane.style.pointerEvents = "none";
    // While a zoom animates the labels would stand where the items were:
    // they wait for the new view.
    map.on("zoomstart", function () {
      labels.pane.style.display = "none";
    });
    map.on("moveend viewreset resize", schedulePlaceLabels);
    // The program's own base map, served through the share's tile route from
    // the program's tile stores: the browser never asks the tile server
    // itself, and a tile that cannot be had leaves the background.
    return fetch("/basemap.json", { cache: "no-store" })
      .then(function (response) {
        return response.ok ? response.json() : {};
      })
      .then(function (base) {
        if (!base || !base.tiles) return;
        var tileOptions = {
          tileSize: 256,
          minZoom: 0,
          maxZoom: 22,
          attribution: base.attribution || "",
        };
        if (typeof base.maxZoom === "number" && base.maxZoom > 0) tileOptions.maxNativeZoom = base.maxZoom;
        if (base.attribution) L.control.attribution({ prefix: false }).addTo(map);
        L.tileLayer(base.tiles, tileOptions).addTo(map);
        map.getContainer().setAttribute("data-base-map", base.tiles);
      })
      .catch(function () {
        /* a plain background then */
      });
  }

  // ---- Labels ----

  // Item titles stand beside their items on the map. Where they would
  // cover each other, the ones placed first (the selected item, then the
  // list's order) keep their room and the others give way until the map is
  // zoomed in far enough for them; a label never covers another
  // placemark's icon either. The selected item's label is always shown.
  //
  // Every box is worked out from the items' positions and the titles'
  // widths, measured once on a canvas: placing the labels reads nothing
  // back from the page, so thousands of items cost one layout, not one
  // each. Only labels that are shown have an element.
  var labels = {
    pane: null,
    elements: {}, // label element by item id, made when first shown
    widths: {}, // title width in pixels by item id
    centres: {}, // where a line's or an area's label stands, by item id
    shown: {}, // ids whose label is shown now
    context: null, // the canvas measuring the titles
    extraWidth: 0, // padding and border around a label's text
    height: 0,
    pending: false,
    runs: 0,
  };
  var LABEL_MAX_TEXT_WIDTH = 208;
  var LABEL_LEAST_TEXT_WIDTH = 12;
  var LABEL_GAP = 2;
  var LABEL_CELL = 64;

  function newLabelElement(text) {
    var element = document.createElement("div");
    element.className = "leaflet-tooltip item-label";
    element.textContent = text || "";
    return element;
  }

  // The label's font, padding and height, read once from a probe.
  function measureLabelStyle() {
    if (labels.context) return;
    var probe = newLabelElement("Mg");
    probe.style.width = "100px";
    labels.pane.appendChild(probe);
    var style = window.getComputedStyle(probe);
    labels.extraWidth = probe.offsetWidth - 100;
    labels.height = probe.offsetHeight;
    labels.context = document.createElement("canvas").getContext("2d");
    labels.context.font = style.font || style.fontSize + " " + style.fontFamily;
    labels.pane.removeChild(probe);
  }

  function labelTextWidth(id) {
    var width = labels.widths[id];
    if (width === undefined) {
      var title = (state.shapes[id] && state.shapes[id].options.title) || "";
      width = Math.min(Math.ceil(labels.context.measureText(title).width) + 1, LABEL_MAX_TEXT_WIDTH);
      labels.widths[id] = width;
    }
    return width;
  }

  // The box a placemark's icon covers, in the map's layer pixels.
  function iconBox(layer, point) {
    var options = (layer.options.icon && layer.options.icon.options) || {};
    var size = L.point(options.iconSize || [25, 41]);
    var anchor = options.iconAnchor ? L.point(options.iconAnchor) : size.divideBy(2).round();
    var left = point.x - anchor.x;
    var top = point.y - anchor.y;
    return { left: left, top: top, right: left + size.x, bottom: top + size.y };
  }

  // Boxes kept in square cells, so a new box is tried only against its
  // neighbours.
  function BoxGrid() {
    this.cells = {};
  }
  BoxGrid.prototype.each = function (box, visit) {
    var x0 = Math.floor(box.left / LABEL_CELL), x1 = Math.floor(box.right / LABEL_CELL);
    var y0 = Math.floor(box.top / LABEL_CELL), y1 = Math.floor(box.bottom / LABEL_CELL);
    for (var x = x0; x <= x1; x++)
      for (var y = y0; y <= y1; y++) if (visit(x + ":" + y) === true) return true;
    return false;
  };
  BoxGrid.prototype.add = function (box) {
    var cells = this.cells;
    this.each(box, function (key) {
      (cells[key] || (cells[key] = [])).push(box);
    });
  };
  BoxGrid.prototype.hits = function (box, ownID) {
    var cells = this.cells;
    return this.each(box, function (key) {
      var list = cells[key];
      if (!list) return false;
      for (var i = 0; i < list.length; i++) {
        var b = list[i];
        if (b.id !== ownID && box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom) return true;
      }
      return false;
    });
  };

  // Where the label of an item would stand now, `textWidth` wide: right of
  // a placemark's icon, in the middle of a line or an area.
  function labelBox(id, layer, textWidth) {
    var width = textWidth + labels.extraWidth;
    var height = labels.height;
    var left, top;
    if (layer.getLatLng && layer.options.icon) {
      var icon = iconBox(layer, map.latLngToLayerPoint(layer.getLatLng()));
      left = icon.right + LABEL_GAP;
      top = Math.round((icon.top + icon.bottom - height) / 2);
    } else {
      var centre = labels.centres[id];
      if (!centre) {
        centre = layer.getCenter ? layer.getCenter() : layer.getLatLng();
        labels.centres[id] = centre;
      }
      var point = map.latLngToLayerPoint(centre);
      left = Math.round(point.x - width / 2);
      top = Math.round(point.y - height / 2);
    }
    return { id: id, left: left, top: top, right: left + width, bottom: top + height, width: width };
  }

  function placeLabels() {
    labels.pending = false;
    if (!map || !labels.pane) return;
    measureLabelStyle();
    var origin = map.containerPointToLayerPoint([0, 0]);
    var size = map.getSize();
    var view = { left: origin.x, top: origin.y, right: origin.x + size.x, bottom: origin.y + size.y };
    var outside = function (b) {
      return b.right < view.left || b.left > view.right || b.bottom < view.top || b.top > view.bottom;
    };
    var ids = state.order;
    var selected = state.selected ? String(describedID(state.selected)) : null;
    if (selected && state.layers[selected])
      ids = [selected].concat(
        ids.filter(function (id) {
          return id !== selected;
        })
      );
    var grid = new BoxGrid();
    ids.forEach(function (id) {
      var layer = state.layers[id];
      if (layer.getLatLng && layer.options.icon) {
        var box = iconBox(layer, map.latLngToLayerPoint(layer.getLatLng()));
        if (outside(box)) return;
        box.id = id;
        grid.add(box);
      }
    });
    // Nor on the selection's ring.
    var ringed = selected && state.layers[selected];
    if (ringed && ringed.getLatLng && ringed.options.icon) {
      var at = map.latLngToLayerPoint(ringed.getLatLng());
      var reach = SELECTION_RADIUS + SELECTION_WEIGHT;
      grid.add({ id: selected, left: at.x - reach, top: at.y - reach, right: at.x + reach, bottom: at.y + reach });
    }
    var show = [];
    ids.forEach(function (id) {
      if (!state.shapes[id] || !state.shapes[id].options.title) return;
      var layer = state.layers[id];
      if (id !== selected && layer.getLatLng && layer.options.icon) {
        // Most placemarks of a crowd have no room even for a label's first
        // letters: they are passed over before their title is measured.
        var least = labelBox(id, layer, LABEL_LEAST_TEXT_WIDTH);
        if (outside(least) || grid.hits(least, id)) return;
      }
      var box = labelBox(id, layer, labelTextWidth(id));
      if (outside(box)) return;
      if (id !== selected && grid.hits(box, id)) return;
      grid.add(box);
      show.push(box);
    });
    // Only writes from here on: the page lays itself out once.
    var nowShown = {};
    show.forEach(function (box) {
      var element = labels.elements[box.id];
      if (!element) {
        element = newLabelElement(state.shapes[box.id].options.title);
        labels.elements[box.id] = element;
        labels.pane.appendChild(element);
      }
      element.style.width = box.width - labels.extraWidth + "px";
      element.style.transform = flatShift({ x: box.left, y: box.top });
      element.style.display = "";
      nowShown[box.id] = true;
    });
    Object.keys(labels.shown).forEach(function (id) {
      if (!nowShown[id] && labels.elements[id]) labels.elements[id].style.display = "none";
    });
    labels.shown = nowShown;
    labels.pane.style.display = "";
    // For scripts that drive the page: how often the labels were placed.
    $("map").setAttribute("data-labels-placed", String(++labels.runs));
  }

  // Once for all the moves, zooms and changes of one turn of the page.
  function schedulePlaceLabels() {
    if (labels.pending) return;
    labels.pending = true;
    setTimeout(placeLabels, 0);
  }

  function clearLabels() {
    if (labels.pane) labels.pane.textContent = "";
    labels.elements = {};
    labels.widths = {};
    labels.centres = {};
    labels.shown = {};
  }

  // Placemarks stand where a plain (2D) shift puts them: the map's own
  // 3D shift gives every icon a layer of its own in the browser's
  // compositor, and thousands of such layers make every view change of a
  // crowded folder slow.
  var ItemMarker = null;
  function itemMarkerClass() {
    if (!ItemMarker)
      ItemMarker = L.Marker.extend({
        _setPos: function (pos) {
          L.Marker.prototype._setPos.call(this, pos);
          if (this._icon) this._icon.style.transform = flatShift(pos);
        },
      });
    return ItemMarker;
  }

  function flatShift(point) {
    return "translate(" + point.x + "px," + point.y + "px)";
  }

  function markerOf(object) {
    var o = object.options;
    var markerOptions = { title: o.title || "", draggable: !o.immutable, keyboard: false };
    if (o.icon && o.icon.url) {
      var w = o.icon.scaledSize && o.icon.scaledSize.width > 0 ? o.icon.scaledSize.width : 32;
      var h = o.icon.scaledSize && o.icon.scaledSize.height > 0 ? o.icon.scaledSize.height : 32;
      var anchor = o.icon.anchor || { x: w / 2, y: h };
      markerOptions.icon = L.icon({
        iconUrl: o.icon.url,
        iconSize: [w, h],
        iconAnchor: [anchor.x, anchor.y],
        className: "item-icon",
      });
    }
    var marker = new (itemMarkerClass())([o.position.lat, o.position.lng], markerOptions);
    marker.on("dragend", function () {
      movePlacemark(object, marker.getLatLng().wrap(), marker);
    });
    return marker;
  }

  function styleOf(o) {
    return {
      color: o.strokeColor || "#3366cc",
      opacity: typeof o.strokeOpacity === "number" ? o.strokeOpacity : 1,
      weight: typeof o.strokeWeight === "number" ? Math.max(o.strokeWeight, 1) : 2,
      fillColor: o.fillColor || "#3366cc",
      fillOpacity: typeof o.fillOpacity === "number" ? o.fillOpacity : 0.3,
    };
  }

  function layerOf(object) {
    var o = object.options || {};
    if (o.position) return markerOf(object);
    var style = styleOf(o);
    if (o.path && o.path.length) {
      var points = o.path.map(function (p) {
        return [p.lat, p.lng];
      });
      return object.type === "polygon" ? L.polygon(points, style) : L.polyline(points, style);
    }
    if (o.center && typeof o.radius === "number") return L.circle([o.center.lat, o.center.lng], Object.assign({ radius: o.radius }, style));
    if (o.bounds)
      return L.rectangle(
        [
          [o.bounds.south, o.bounds.west],
          [o.bounds.north, o.bounds.east],
        ],
        style
      );
    return null; // tiled maps and other items without a shape
  }

  function drawObjects(objects) {
    state.shapes = {};
    state.layers = {};
    state.order = [];
    clearLabels();
    if (!map) {
      (objects || []).forEach(function (object) {
        state.shapes[object.itemID] = object;
      });
      return;
    }
    itemLayer.clearLayers();
    (objects || []).forEach(function (object) {
      var layer = layerOf(object);
      if (!layer) return;
      state.shapes[object.itemID] = object;
      state.layers[object.itemID] = layer;
      state.order.push(String(object.itemID));
      layer.on("click", function () {
        var entry = state.entries.find(function (e) {
          return describedID(e) === object.itemID;
        });
        if (entry) selectEntry(entry, false);
      });
      layer.addTo(itemLayer);
    });
    var bounds = itemLayer.getBounds();
    if (bounds.isValid()) map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16, animate: false });
    schedulePlaceLabels();
    $("map").setAttribute("data-drawn", String(Object.keys(state.layers).length));
  }

  function drawEntries(entries) {
    var ids = entries
      .filter(function (e) {
        return e.type !== "folder";
      })
      .map(describedID);
    if (!ids.length) {
      drawObjects([]);
      return Promise.resolve();
    }
    return Share.json({ operation: "mapjson", ids: ids.join(","), ctype: "0" }).then(function (answer) {
      if (answer && answer.error) throw new Error(Share.errorText(answer));
      drawObjects(answer || []);
    });
  }

  // ---- List ----

  function renderCrumbs(answer) {
    var crumbs = $("crumbs");
    crumbs.textContent = "";
    var ancestors = (answer && answer.ancestors) || [];
    // Root first, whichever way the share lists them.
    if (ancestors.length > 1 && ancestors[ancestors.length - 1].itemID === state.rootID) ancestors = ancestors.slice().reverse();
    ancestors.forEach(function (a) {
      var link = Share.element("a", { "data-id": a.itemID }, a.title);
      link.addEventListener("click", function () {
        openCategory(a.itemID);
      });
      crumbs.appendChild(link);
      crumbs.appendChild(document.createTextNode(" / "));
    });
    if (answer && answer.item) crumbs.appendChild(Share.element("strong", {}, answer.item.title));
  }

  function renderList(entries) {
    var list = $("items");
    list.textContent = "";
    state.entries = entries;
    if (!entries.length) list.appendChild(Share.element("li", { class: "empty" }, "No items here yet. Upload a KML or GPX file to add some."));
    entries.forEach(function (entry) {
      var li = Share.element("li", { class: "item", "data-id": describedID(entry), "data-type": entry.type });
      // Only the rows in view ask for their icons: a folder of thousands
      // would otherwise queue thousands of requests before the page's own.
      var icon = Share.element("img", { loading: "lazy", src: entry.iconRef || "", alt: "" });
      li.appendChild(icon);
      li.appendChild(Share.element("span", { class: "name" }, entry.title));
      li.appendChild(Share.element("span", { class: "note" }, kindTitle(entry.type)));
      li.addEventListener("click", function () {
        if (entry.type === "folder") openCategory(describedID(entry));
        else selectEntry(entry, true);
      });
      list.appendChild(li);
    });
  }

  function openCategory(id) {
    Share.setStatus("Loading…");
    return Share.json({ operation: "category", id: String(id) })
      .then(function (answer) {
        if (!answer || answer.error) throw new Error(Share.errorText(answer) || "The folder could not be read.");
        state.categoryID = describedID(answer.item);
        state.category = answer.item;
        selectEntry(null);
        renderCrumbs(answer);
        renderList(answer.subitems || []);
        document.body.setAttribute("data-category", String(state.categoryID));
        return drawEntries(answer.subitems || []);
      })
      .then(function () {
        Share.setStatus("");
      })
      .catch(fail);
  }

  function search() {
    var keywords = $("search").value.trim();
    if (!keywords) return openCategory(state.categoryID || state.rootID);
    Share.setStatus("Searching…");
    return Share.json({ operation: "search", keywords: keywords })
      .then(function (answer) {
        if (answer && answer.error) throw new Error(Share.errorText(answer));
        var results = (answer && answer.results) || [];
        selectEntry(null);
        var crumbs = $("crumbs");
        crumbs.textContent = "";
        var back = Share.element("a", {}, "Back to the folder");
        back.addEventListener("click", function () {
          $("search").value = "";
          openCategory(state.categoryID || state.rootID);
        });
        crumbs.appendChild(back);
        crumbs.appendChild(document.createTextNode(" · " + results.length + " found"));
        renderList(results);
        return drawEntries(results);
      })
      .then(function () {
        Share.setStatus("");
      })
      .catch(fail);
  }

  // ---- Panel ----

  function selectEntry(entry, panTo) {
    state.selected = entry;
    Array.prototype.forEach.call(document.querySelectorAll("#items li"), function (li) {
      li.classList.toggle("selected", !!entry && li.getAttribute("data-id") === String(describedID(entry)));
    });
    var panel = $("panel");
    $("download-link").hidden = true;
    updateExportTarget();
    if (!entry) {
      panel.hidden = true;
      markSelection(null, false);
      return;
    }
    panel.hidden = false;
    panel.setAttribute("data-id", String(describedID(entry)));
    $("panel-title").textContent = entry.title;
    $("panel-type").textContent = kindTitle(entry.type);
    var object = state.shapes[describedID(entry)];
    var position = object && object.options && object.options.position;
    $("position-rows").hidden = !position;
    if (position) {
      $("lat").value = position.lat.toFixed(6);
      $("lng").value = position.lng.toFixed(6);
      $("save-position").disabled = !!object.options.immutable;
    }
    var photo = $("panel-photo");
    photo.hidden = !entry.mediaID;
    if (entry.mediaID) photo.src = "/media.get?imageid=" + encodeURIComponent(entry.mediaID) + "&st=fs";
    markSelection(entry, panTo);
  }

  // The selected item stands out on the map: a ring around a placemark, a
  // line or area drawn over the others in the selection's colour. Chosen in
  // the list, it is also brought to the middle of the map.
  var SELECTION_COLOR = "#ff6a00";
  var SELECTION_RADIUS = 24;
  var SELECTION_WEIGHT = 4;
  var selectionRing = null;

  function unmarkSelection() {
    if (selectionRing) {
      map.removeLayer(selectionRing);
      selectionRing = null;
    }
    Object.keys(state.layers).forEach(function (id) {
      var layer = state.layers[id];
      if (layer.setZIndexOffset) layer.setZIndexOffset(0);
      else if (layer.setStyle && state.shapes[id]) layer.setStyle(styleOf(state.shapes[id].options || {}));
    });
    $("map").removeAttribute("data-selected");
  }

  function markSelection(entry, centre) {
    if (!map) return;
    unmarkSelection();
    var layer = entry && state.layers[describedID(entry)];
    if (!layer) {
      schedulePlaceLabels();
      return;
    }
    $("map").setAttribute("data-selected", String(describedID(entry)));
    if (layer.getLatLng) {
      selectionRing = L.circleMarker(layer.getLatLng(), {
        radius: SELECTION_RADIUS,
        color: SELECTION_COLOR,
        weight: SELECTION_WEIGHT,
        fill: false,
        interactive: false,
        pane: "itemSelection",
      }).addTo(map);
      layer.setZIndexOffset(1000);
      if (centre) map.setView(layer.getLatLng(), map.getZoom(), { animate: false });
    } else {
      if (layer.setStyle) layer.setStyle({ color: SELECTION_COLOR, opacity: 1, weight: 5 });
      if (layer.bringToFront) layer.bringToFront();
      if (centre && layer.getBounds) map.fitBounds(layer.getBounds(), { padding: [30, 30], maxZoom: 16, animate: false });
    }
    schedulePlaceLabels();
  }

  function movePlacemark(object, latlng, marker) {
    var previous = object.options.position;
    var ctype = object.options.ctype || 0;
    Share.setStatus("Moving…");
    return Share.json({
      operation: "edit",
      itemID: String(object.itemID),
      ctype: String(ctype),
      position: latlng.lat.toFixed(6) + "," + latlng.lng.toFixed(6),
    })
      .then(function (answer) {
        if (!answer || !answer.succeed) throw new Error(Share.errorText(answer) || "The item could not be moved.");
        object.options.position = { lat: latlng.lat, lng: latlng.lng };
        if (marker) marker.setLatLng(latlng);
        schedulePlaceLabels();
        if (selectionRing && state.selected && describedID(state.selected) === object.itemID) selectionRing.setLatLng(latlng);
        if (state.selected && describedID(state.selected) === object.itemID) {
          $("lat").value = latlng.lat.toFixed(6);
          $("lng").value = latlng.lng.toFixed(6);
        }
        Share.setStatus("Moved.");
      })
      .catch(function (error) {
        if (marker) marker.setLatLng([previous.lat, previous.lng]);
        schedulePlaceLabels();
        fail(error);
      });
  }

  function savePosition() {
    if (!state.selected) return;
    var id = describedID(state.selected);
    var object = state.shapes[id];
    var lat = parseFloat($("lat").value);
    var lng = parseFloat($("lng").value);
    if (!object || !isFinite(lat) || !isFinite(lng) || lat < -90 || lat > 90) {
      fail(new Error("Enter a latitude between -90 and 90 and a longitude."));
      return;
    }
    movePlacemark(object, { lat: lat, lng: ((((lng + 180) % 360) + 360) % 360) - 180 }, state.layers[id]);
  }

  // The selected item, else the open folder; the store's own items (ids up
  // to 10000) cannot be exported.
  function exportTarget() {
    var entry = state.selected || state.category;
    if (!entry) return null;
    return { id: describedID(entry), title: entry.title };
  }

  function updateExportTarget() {
    var target = exportTarget();
    var exportable = !!target && target.id > 10000;
    $("export-target").textContent = exportable ? "Export “" + target.title + "” as" : "Open a folder or select an item to export it";
    $("export-type").disabled = !exportable;
    $("export-button").disabled = !exportable || state.busy;
  }

  function setLongActionRunning(running) {
    state.busy = running;
    if (!running) state.action = null;
    updateExportTarget();
    $("upload-file").disabled = running;
    $("cancel-button").hidden = !running;
  }

  function exportSelected() {
    var target = exportTarget();
    if (!target || state.busy) return;
    var id = target.id;
    var type = $("export-type").value;
    var link = $("download-link");
    link.hidden = true;
    setLongActionRunning(true);
    Share.setStatus("Exporting…");
    Share.showProgress(0);
    Share.postForm("/export", { id: String(id), type: type })
      .then(function (answer) {
        if (!answer || !answer.exportStarted) throw new Error(Share.errorText(answer) || "The export did not start.");
        state.action = answer.action;
        return Share.follow("export", answer.action, Share.showProgress).then(function () {
          return answer.action;
        });
      })
      .then(function (action) {
        Share.showProgress(null);
        // The file of this page's own export, whatever another browser
        // exported since.
        // A share that answered no number serves its newest finished export.
        link.href =
          "/download.get?id=" + encodeURIComponent(id) + "&type=" + encodeURIComponent(type) +
          (typeof action === "number" ? "&action=" + encodeURIComponent(action) : "");
        link.textContent = "Download " + target.title + "." + type;
        link.hidden = false;
        Share.setStatus("Exported.");
        link.click();
      })
      .catch(fail)
      .then(function () {
        setLongActionRunning(false);
      });
  }

  // Cancels this page's own action, not one another browser started.
  function cancelAction() {
    var fields = { operation: "cancel" };
    if (state.action !== undefined && state.action !== null) fields.action = String(state.action);
    Share.json(fields).catch(fail);
  }

  // ---- Upload ----

  // Several files chosen together (a Shapefile's .shp, .shx, .dbf, .prj and
  // .cpg) go in one request and import as one layer.
  function uploadChosenFile() {
    var input = $("upload-file");
    var files = input.files ? Array.prototype.slice.call(input.files) : [];
    if (!files.length || state.busy) return;
    var names = files
      .map(function (file) {
        return file.name;
      })
      .join(", ");
    var categoryID = state.categoryID || state.rootID;
    setLongActionRunning(true);
    Share.setStatus("Uploading " + names + "…");
    Share.showProgress(0);
    Share.upload("/upload?category_id=" + encodeURIComponent(categoryID), files, Share.showProgress)
      .then(function (answer) {
        Share.setStatus("Importing " + names + "…");
        state.action = answer.action;
        return Share.follow("upload", answer.action, Share.showProgress);
      })
      .then(function (answer) {
        Share.showProgress(null);
        input.value = "";
        var leftOut = answer && answer.message ? " " + answer.message : "";
        return openCategory(categoryID).then(function () {
          Share.setStatus("Imported " + names + "." + leftOut, leftOut !== "");
        });
      })
      .catch(function (error) {
        input.value = "";
        fail(error);
      })
      .then(function () {
        setLongActionRunning(false);
      });
  }

  // ---- Start ----

  function start() {
    $("search-button").addEventListener("click", search);
    $("search").addEventListener("keydown", function (e) {
      if (e.key === "Enter") search();
    });
    $("save-position").addEventListener("click", savePosition);
    $("export-button").addEventListener("click", exportSelected);
    $("cancel-button").addEventListener("click", cancelAction);
    $("upload-file").addEventListener("change", uploadChosenFile);
    Share.json({ operation: "config" })
      .catch(function () {
        return null;
      })
      .then(function (config) {
        Share.applyConfig(config);
        if (config && config.rootItemID) state.rootID = config.rootItemID;
        return setUpMap();
      })
      .then(function () {
        return openCategory(state.rootID);
      })
      .then(function () {
        document.body.setAttribute("data-ready", "1");
      });
  }

  start();
})();
