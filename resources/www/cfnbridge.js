/* The page side of the Chengfan bridge: a command queue in the page, three ways to tell the native
 * side that commands wait, and the functions the native side calls by name. See docs/BRIDGE.md. */
(function () {
  if (window.cfnbridge) return;

  var queue = [];
  var callbacks = {};
  var nextCallback = Math.floor(Math.random() * 1000000);
  var mode = 'iframe';
  var requestNumber = 0;
  var hashToggle = false;
  var frame = null;
  // Above 0 while a script of the native side runs: a call made then signals once the script is over.
  var nativeDepth = 0;
  var signalDue = false;
  var later = window.queueMicrotask ? window.queueMicrotask.bind(window)
                                    : function (f) { Promise.resolve().then(f); };

  function containerNumber() {
    var m = /\((\d+)\)[^(]*$/.exec(navigator.userAgent);
    return m ? m[1] : '';
  }

  function takeBatch() {
    if (!queue.length) return '';
    var batch = '[' + queue.join(',') + ']';
    queue.length = 0;
    return batch;
  }

  function sendXhr(payload) {
    var xhr = new XMLHttpRequest();
    xhr.open('HEAD', '/!gap_exec?' + (+new Date()), true);
    var vc = containerNumber();
    if (vc) xhr.setRequestHeader('vc', vc);
    // Only pokes are numbered: the native side takes a new page's first poke only as number 1, so a
    // request carrying commands that took a number would leave every later poke unanswered.
    xhr.setRequestHeader('rc', String(payload ? requestNumber : ++requestNumber));
    xhr.setRequestHeader('cmds', payload);
    xhr.send(null);
  }

  function signal() {
    if (mode === 'iframe') {
      if (!frame || !frame.parentNode) {
        frame = document.createElement('iframe');
        frame.style.display = 'none';
        (document.body || document.documentElement).appendChild(frame);
      }
      frame.src = 'gap://ready';
    } else if (mode === 'hash' || mode === 'hashpoke') {
      hashToggle = !hashToggle;
      var payload = mode === 'hash' ? encodeURIComponent(takeBatch()) : '';
      location.hash = (hashToggle ? '%01' : '%02') + payload;
    } else if (mode === 'xhr') {
      sendXhr('');
    } else if (mode === 'xhrpayload') {
      // Header values must be plain ASCII; anything else waits to be fetched after a poke.
      var pending = '[' + queue.join(',') + ']';
      if (/^[\x20-\x7e]*$/.test(pending)) {
        queue.length = 0;
        sendXhr(pending);
      } else {
        sendXhr('');
      }
    }
  }

  function exec(success, fail, service, action, args) {
    var id = null;
    if (success || fail) {
      id = service + (nextCallback++);
      callbacks[id] = { success: success, fail: fail };
    }
    queue.push(JSON.stringify([id, service, action, args || []]));
    if (nativeDepth > 0) return;
    // The native side takes the whole queue at once, so only the first command needs a signal,
    // except where the signal itself carries the commands.
    if (queue.length === 1 || mode === 'hash' || mode === 'xhrpayload') signal();
  }

  // Runs `work` for the native side. What it queued is signalled right after the script, never handed
  // back as the script's value: the engine sends that value only after the page's promise reactions,
  // so a call the page makes from one (right after its callback) would reach the native side first.
  // Signalled, the queue keeps the page's order, and such a call shares the signal.
  function forNative(work) {
    ++nativeDepth;
    try {
      work();
    } finally {
      --nativeDepth;
      if (nativeDepth === 0 && queue.length && !signalDue) {
        signalDue = true;
        later(function () {
          signalDue = false;
          if (queue.length) signal();
        });
      }
    }
    return '';
  }

  function nativeCallback(id, status, message, keepCallback) {
    var entry = callbacks[id];
    return forNative(function () {
      if (!entry) return;
      try {
        if (status === 1 && entry.success) entry.success(message);
        else if (status > 1 && entry.fail) entry.fail(message);
      } finally {
        if (!keepCallback) delete callbacks[id];
      }
    });
  }

  function nativeEvalAndFetch(func) {
    return forNative(function () {
      try { func(); } catch (e) { if (window.console) console.log('cfnbridge: ' + e); }
    });
  }

  function fireDocumentEvent(type, data, async) {
    var event = document.createEvent('Events');
    event.initEvent(type, false, false);
    if (data) for (var key in data) if (data.hasOwnProperty(key)) event[key] = data[key];
    if (async) setTimeout(function () { document.dispatchEvent(event); }, 0);
    else document.dispatchEvent(event);
  }

  // The native actions of the service "vantrelplugin", in the order of its table; each is called as
  // cfnbridge.vantrel.<action>(argument, success, fail), the argument left out for actions that read none.
  var vantrelActions = [
    'goBack', 'close', 'hideNavigateionBar', 'SetNavigateionTitle', 'chooseImage', 'previewImage',
    'uploadImage', 'uploadImageV2', 'getImageByLocalid', 'reloadAppUrl', 'enableLandscape',
    'onBusinessStatusChanged', 'onBusinessProcessRemoved', 'onBadgeChanged', 'share', 'getDeviceInfo',
    'getNetType', 'getDeviceLocation', 'setHeadViewRight', 'openWindow', 'checkInstalledApps', 'launchApp',
    'setProgressBarColor', 'modal', 'scan', 'bugly', 'screenShot', 'isImEnable', 'createConversation',
    'createDiscussionGroup', 'openDiscussionGroup', 'openContactDetail', 'alert', 'confirm', 'prompt',
    'toast', 'actionSheet', 'watchShake', 'clearShake', 'graffiti', 'buryingPoint', 'chooseContact',
    'startRecord', 'stopRecord', 'playVoice', 'pauseVoice', 'stopVoice', 'onVoicePlayEnd', 'translateVoice',
    'uploadVoice'
  ];
  var vantrel = {};
  vantrelActions.forEach(function (name) {
    vantrel[name] = function (argument, success, fail) {
      exec(success, fail, 'vantrelplugin', name, argument === undefined ? [] : [argument]);
    };
  });

  window.cfnbridge = {
    exec: exec,
    vantrel: vantrel,
    vantrelActions: vantrelActions,
    setBridgeMode: function (m) { mode = m; },
    bridgeMode: function () { return mode; },
    pendingCallbacks: function () { return Object.keys(callbacks).length; },
    fireDocumentEvent: fireDocumentEvent,
    nativeComm: {
      fetchMessages: takeBatch,
      nativeCallback: nativeCallback,
      nativeEvalAndFetch: nativeEvalAndFetch
    }
  };
})();
