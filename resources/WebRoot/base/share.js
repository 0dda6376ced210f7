// Helpers both share pages use: form posts, the share's JSON answers, the
// progress of its one long action, and file uploads.
"use strict";

var Share = (function () {
  function formBody(fields) {
    return Object.keys(fields)
      .map(function (k) {
        return encodeURIComponent(k) + "=" + encodeURIComponent(String(fields[k]));
      })
      .join("&");
  }

  // POSTs a URL-encoded form and answers the parsed JSON (null for an empty
  // body). A 406 means another long action runs on the share.
  function postForm(path, fields) {
    return fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: formBody(fields),
    }).then(function (response) {
      if (response.status === 406)
        throw new Error("The share is busy with another upload or export; try again when it ends.");
      if (!response.ok) throw new Error("The share answered " + response.status + ".");
      return response.text().then(function (text) {
        return text.length ? JSON.parse(text) : null;
      });
    });
  }

  function json(fields) {
    return postForm("/json", fields);
  }

  function errorText(answer) {
    if (answer && answer.errorMessage) return answer.errorMessage;
    if (answer && answer.error !== undefined) return "The share answered error " + answer.error + ".";
    return "";
  }

  // Polls "progress" of the type until the action ends. The action is the
  // number the share answered when this page started it, so another
  // browser's action started meanwhile is not taken for it. onStep gets the
  // fraction done. Resolves on success with the last answer (its "message"
  // tells what a finished import left out), rejects with the share's message.
  // Bounded: a share that never ends its action stops the poll after the
  // limit, so a page left open does not poll for ever.
  function follow(type, action, onStep, limitSeconds) {
    // The older form follow(type, onStep, limitSeconds) asks the latest.
    if (typeof action === "function") {
      limitSeconds = onStep;
      onStep = action;
      action = null;
    }
    var deadline = Date.now() + (limitSeconds || 600) * 1000;
    var fields = { operation: "progress", type: type };
    if (action !== undefined && action !== null) fields.action = String(action);
    return new Promise(function (resolve, reject) {
      function poll() {
        json(fields)
          .then(function (answer) {
            if (!answer) throw new Error("No answer from the share.");
            if (answer.error) throw new Error(errorText(answer) || "The action failed.");
            if (answer.status === 2) return resolve(answer);
            if (answer.status === 3) throw new Error("Cancelled.");
            if (answer.status === 5) throw new Error("The action failed.");
            if (answer.status === 0) throw new Error("The share does not know this action any more.");
            if (onStep && typeof answer.progress === "number") onStep(answer.progress);
            if (Date.now() > deadline) throw new Error("The action takes too long; stopped waiting.");
            setTimeout(poll, 300);
          })
          .catch(reject);
      }
      poll();
    });
  }

  // Sends a file (or several chosen together, such as the files of one
  // Shapefile) as "qqfile" parts of one form to the path, reporting the bytes
  // sent through onStep; resolves with the parsed answer.
  function upload(path, files, onStep) {
    return new Promise(function (resolve, reject) {
      var data = new FormData();
      var list = files instanceof Array ? files : [files];
      list.forEach(function (file) {
        data.append("qqfile", file, file.name);
      });
      var request = new XMLHttpRequest();
      request.open("POST", path);
      request.upload.onprogress = function (e) {
        if (onStep && e.lengthComputable && e.total > 0) onStep(e.loaded / e.total);
      };
      request.onload = function () {
        if (request.status === 406)
          return reject(new Error("The share is busy with another upload or export; try again when it ends."));
        if (request.status !== 200) return reject(new Error("The share answered " + request.status + "."));
        var answer = null;
        try {
          answer = JSON.parse(request.responseText);
        } catch (e) {
          return reject(new Error("The share's answer could not be read."));
        }
        if (answer.error) return reject(new Error(errorText(answer) || "The upload failed."));
        resolve(answer);
      };
      request.onerror = function () {
        reject(new Error("The upload was interrupted."));
      };
      request.send(data);
    });
  }

  function setStatus(text, isError) {
    var line = document.getElementById("status");
    if (!line) return;
    line.textContent = text || "";
    line.className = isError ? "status error" : "status";
  }

  function showProgress(fraction) {
    var bar = document.getElementById("progress");
    if (!bar) return;
    if (fraction === null || fraction === undefined) {
      bar.hidden = true;
      return;
    }
    bar.hidden = false;
    bar.value = Math.max(0, Math.min(1, fraction));
  }

  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (k) {
      node.setAttribute(k, attributes[k]);
    });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The app's name on the page from "config".
  function applyConfig(config) {
    if (!config) return;
    var name = config.app_name || "";
    var title = document.getElementById("app-name");
    if (title && name) title.textContent = name + " " + title.getAttribute("data-suffix");
    if (name) document.title = name + " " + document.title;
  }

  return {
    postForm: postForm,
    json: json,
    errorText: errorText,
    follow: follow,
    upload: upload,
    setStatus: setStatus,
    showProgress: showProgress,
    element: element,
    applyConfig: applyConfig,
  };
})();
