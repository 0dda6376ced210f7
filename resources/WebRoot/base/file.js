// The file share's page: the Documents folder's files and folders, with
// downloads and uploads into the folder shown.
"use strict";

(function () {
  var state = { path: "", busy: false };

  function $(id) {
    return document.getElementById(id);
  }

  function joined(folder, name) {
    return folder ? folder + "/" + name : name;
  }

  function fail(error) {
    Share.showProgress(null);
    Share.setStatus(error && error.message ? error.message : String(error), true);
  }

  function sizeText(bytes) {
    if (typeof bytes !== "number") return "";
    if (bytes < 1024) return bytes + " B";
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + " KB";
    if (bytes < 1024 * 1024 * 1024) return (bytes / 1024 / 1024).toFixed(1) + " MB";
    return (bytes / 1024 / 1024 / 1024).toFixed(1) + " GB";
  }

  function renderCrumbs() {
    var crumbs = $("crumbs");
    crumbs.textContent = "";
    var top = Share.element("a", { "data-path": "" }, "Documents");
    top.addEventListener("click", function () {
      openFolder("");
    });
    crumbs.appendChild(top);
    var walked = "";
    state.path
      .split("/")
      .filter(Boolean)
      .forEach(function (part) {
        walked = joined(walked, part);
        var target = walked;
        crumbs.appendChild(document.createTextNode(" / "));
        var link = Share.element("a", { "data-path": target }, part);
        link.addEventListener("click", function () {
          openFolder(target);
        });
        crumbs.appendChild(link);
      });
  }

  function entryRow(entry) {
    var path = joined(state.path, entry.name);
    var li = Share.element("li", { class: entry.isfolder ? "folder" : "file", "data-name": entry.name });
    var iconSource = entry.isfolder ? "/folder_icon" : "/file_icon?path=" + encodeURIComponent(path);
    li.appendChild(Share.element("img", { src: iconSource, alt: "" }));
    li.appendChild(Share.element("span", { class: "name" }, entry.name));
    if (entry.isfolder) {
      li.addEventListener("click", function () {
        openFolder(path);
      });
      return li;
    }
    li.appendChild(Share.element("span", { class: "note" }, sizeText(entry.size)));
    var link = Share.element("a", {
      class: "download",
      href: "/download?path=" + encodeURIComponent(path),
      title: "Download " + entry.name,
      download: entry.name,
    });
    link.appendChild(Share.element("img", { src: "/download_icon", alt: "Download" }));
    li.appendChild(link);
    li.addEventListener("click", function (e) {
      if (e.target.closest && e.target.closest("a")) return;
      link.click();
    });
    return li;
  }

  function openFolder(path) {
    Share.setStatus("Loading…");
    return Share.json({ operation: "list", path: path })
      .then(function (answer) {
        if (!answer || answer.error) throw new Error("This folder cannot be listed.");
        state.path = path;
        renderCrumbs();
        var list = $("files");
        list.textContent = "";
        var items = answer.items || [];
        if (!items.length) list.appendChild(Share.element("li", { class: "empty" }, "This folder is empty."));
        items.forEach(function (entry) {
          list.appendChild(entryRow(entry));
        });
        document.body.setAttribute("data-path", path);
        Share.setStatus("");
      })
      .catch(fail);
  }

  function uploadChosenFile() {
    var input = $("upload-file");
    var file = input.files && input.files[0];
    if (!file || state.busy) return;
    var folder = state.path;
    state.busy = true;
    input.disabled = true;
    Share.setStatus("Uploading " + file.name + "…");
    Share.showProgress(0);
    Share.upload("/upload?path=" + encodeURIComponent(folder), file, Share.showProgress)
      .then(function (answer) {
        return Share.follow("upload", answer && answer.action, Share.showProgress);
      })
      .then(function () {
        Share.showProgress(null);
        return openFolder(folder).then(function () {
          Share.setStatus("Uploaded " + file.name + ".");
        });
      })
      .catch(fail)
      .then(function () {
        state.busy = false;
        input.disabled = false;
        input.value = "";
      });
  }

  $("upload-file").addEventListener("change", uploadChosenFile);
  $("refresh").addEventListener("click", function () {
    openFolder(state.path);
  });
  Share.json({ operation: "config" })
    .then(Share.applyConfig)
    .catch(function () {})
    .then(function () {
      return openFolder("");
    })
    .then(function () {
      document.body.setAttribute("data-ready", "1");
    });
})();
