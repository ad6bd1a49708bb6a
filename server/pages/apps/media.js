// The pictures and voice demo: pick a picture, preview it, upload it and show its address; record a
// voice note, play it back and upload it. Each step calls one native action through the bridge.
var media = { localId: '', voiceId: '' };

function byId(id) { return document.getElementById(id); }

function setText(id, text) { byId(id).textContent = text; }

function showAnswer(value) { setText('result', JSON.stringify(value, null, 2)); }

function choosePicture() {
  callNative('chooseImage', [{ maxCount: 1, width: 240, height: 240 }], function (answer) {
    showAnswer(answer);
    var picked = answer && answer.images && answer.images[0];
    if (!picked) {
      setText('pictureState', answer && answer.code < 0 ? '选择失败：' + answer.message : '没有选择图片');
      return;
    }
    media.localId = picked.localId;
    var preview = byId('preview');
    preview.src = picked.image;
    preview.hidden = false;
    byId('upload').disabled = false;
    byId('draw').disabled = false;
    setText('pictureState', '已选择，点击图片可全屏查看');
  });
}

// The doodle board draws on the chosen picture; the drawing, a picture of its own, is what goes up then.
function drawOnPicture() {
  if (!media.localId) return;
  callNative('graffiti', [{ url: media.localId, rightBtn: '完成' }], function (answer) {
    showAnswer(answer);
    if (answer && answer.localResourceId) {
      media.localId = answer.localResourceId;
      setText('pictureState', '已涂鸦，上传的是涂鸦后的图片');
    } else {
      setText('pictureState', answer && answer.code < 0 ? '涂鸦失败：' + answer.message : '没有保存涂鸦');
    }
  });
}

function previewPicture() {
  if (media.localId) callNative('previewImage', [{ urls: [media.localId], current: media.localId }], function () {});
}

function uploadPicture() {
  if (!media.localId) return;
  byId('upload').disabled = true;
  setText('pictureState', '正在上传…');
  // Sync: the progress and the address come back as the upload goes.
  callNative('uploadImageV2', [{ localId: media.localId, appCode: 'media', sync: true, interval: 1000 }], function (answer) {
    showAnswer(answer);
    if (answer && answer.code === 0 && answer.progress !== undefined) {
      setText('pictureState', '正在上传 ' + answer.progress + '%');
    } else if (answer && answer.code === 1) {
      setText('pictureState', '上传完成');
      showAddress('address', answer.serverUrl);
      var uploaded = byId('uploaded');
      uploaded.src = answer.serverUrl;
      uploaded.hidden = false;
      byId('upload').disabled = false;
    } else {
      setText('pictureState', '上传失败：' + (answer && answer.message));
      byId('upload').disabled = false;
    }
  });
}

function showAddress(id, address) {
  var link = byId(id);
  link.textContent = address;
  link.href = address;
}

function startRecording() {
  callNative('startRecord', [], function (answer) {
    showAnswer(answer);
    if (answer && answer.code === 0) {
      byId('record').disabled = true;
      byId('stop').disabled = false;
      setText('voiceState', '正在录音…');
    } else {
      setText('voiceState', '无法录音：' + (answer && answer.message));
    }
  });
}

function stopRecording() {
  callNative('stopRecord', [], function (answer) {
    showAnswer(answer);
    byId('record').disabled = false;
    byId('stop').disabled = true;
    if (answer && answer.localId) {
      media.voiceId = answer.localId;
      byId('play').disabled = false;
      byId('uploadVoice').disabled = false;
      setText('voiceState', '录音完成');
    } else {
      setText('voiceState', '录音失败：' + (answer && answer.message));
    }
  });
}

function playRecording() {
  if (!media.voiceId) return;
  // Told once when this playback reaches its end.
  callNative('onVoicePlayEnd', [], function (answer) {
    if (answer && answer.localId === media.voiceId) setText('voiceState', '播放结束');
  });
  callNative('playVoice', [{ localId: media.voiceId }], function (answer) {
    showAnswer(answer);
    setText('voiceState', answer && answer.code === 0 ? '正在播放…' : '播放失败：' + (answer && answer.message));
  });
}

function uploadRecording() {
  if (!media.voiceId) return;
  callNative('uploadVoice', [{ localId: media.voiceId, appCode: 'media' }], function (answer) {
    showAnswer(answer);
    if (answer && answer.code === 1) {
      setText('voiceState', '语音已上传');
      showAddress('voiceAddress', answer.serverUrl);
    } else if (answer && answer.code < 0) {
      setText('voiceState', '上传失败：' + answer.message);
    }
  });
}

// Dictation: the native voice input panel answers with the text and its recordings, or empty when closed.
function dictate() {
  callNative('startRecord', [{ voiceInput: true }], function (answer) {
    showAnswer(answer);
    setText('voiceState', answer && answer.text ? '听写：' + answer.text : '没有听写内容');
  });
}
