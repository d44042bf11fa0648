// The page: gathers the files and options and shows what the worker (worker.js) reports.
// No builder logic here: the worker runs sfxrun-pack.wasm, which decides and says everything.
import { convertName } from './sfxrun.mjs';

const TEXT = {
  en: {
    tagline: 'Make one self-extracting download of a program and its files. Everything happens in this browser: nothing is uploaded.',
    packTitle: 'Pack', dropFiles: 'Drop files or one folder here', chooseFiles: 'Choose files…',
    name: 'Name', size: 'Size', program: 'Program', target: 'Target',
    targetWin32: 'Windows (32-bit, runs everywhere)', targetWin64: 'Windows (64-bit)',
    targetAuto: 'Chosen from the program', targetPosix: 'Linux and other POSIX systems',
    store: 'Store without compressing', codePage: 'Code page of the names', codePageNone: 'None (ASCII names)',
    branding: 'Icon and version (Windows)', icon: 'Icon (PNG or ICO)', productName: 'Product name',
    fileDescription: 'Description', companyName: 'Company', copyright: 'Copyright',
    fileVersion: 'File version', productVersion: 'Product version', outputName: 'Download as',
    packButton: 'Pack', checkTitle: 'Check a container', dropContainer: 'Drop a container here to list and verify it',
    chooseContainer: 'Choose a container…',
    footer: 'sfxrun-pack in WebAssembly: the same builder, the same bytes as the command line.',
    up: 'Up', down: 'Down', remove: 'Remove', loading: 'Loading the builder…',
    packing: 'Packing…', packed: (name, size) => `Done: ${name} (${size} bytes) is downloading.`,
    packFailed: 'Packing failed:', suggested: (cp) => `suggested from the names: ${cp}`,
    suggestedNone: 'the names are ASCII: no code page needed', noSuggestion: 'no code page writes all these names',
    nested: (name) => `"${name}" is a folder inside the folder; a container holds files only`,
    runs: (name) => `${name}: the launcher will run it.`, damaged: (name) => `${name} is damaged or will not run:`,
    checking: 'Checking…',
  },
  ja: {
    tagline: 'プログラムとそのファイルを、自己展開する一つのダウンロードにまとめます。処理はすべてこのブラウザの中で行われ、何も送信されません。',
    packTitle: '作成', dropFiles: 'ここにファイルかフォルダを一つドロップ', chooseFiles: 'ファイルを選ぶ…',
    name: '名前', size: 'サイズ', program: '起動するプログラム', target: '対象',
    targetWin32: 'Windows（32ビット、どのWindowsでも動作）', targetWin64: 'Windows（64ビット）',
    targetAuto: 'プログラムから選ぶ', targetPosix: 'Linux などの POSIX システム',
    store: '圧縮せずに格納', codePage: '名前のコードページ', codePageNone: 'なし（ASCII の名前）',
    branding: 'アイコンとバージョン（Windows）', icon: 'アイコン（PNG か ICO）', productName: '製品名',
    fileDescription: '説明', companyName: '会社名', copyright: '著作権',
    fileVersion: 'ファイルバージョン', productVersion: '製品バージョン', outputName: '保存名',
    packButton: '作成', checkTitle: 'コンテナの確認', dropContainer: 'ここにコンテナをドロップすると一覧と検証を行います',
    chooseContainer: 'コンテナを選ぶ…',
    footer: 'WebAssembly 版 sfxrun-pack：コマンドラインと同じビルダーで、同じバイト列を作ります。',
    up: '上へ', down: '下へ', remove: '削除', loading: 'ビルダーを読み込んでいます…',
    packing: '作成中…', packed: (name, size) => `完了：${name}（${size} バイト）をダウンロードしています。`,
    packFailed: '作成できませんでした：', suggested: (cp) => `名前から推定：${cp}`,
    suggestedNone: '名前が ASCII なのでコードページは不要です', noSuggestion: 'すべての名前を表せるコードページがありません',
    nested: (name) => `「${name}」はフォルダの中のフォルダです。コンテナに入れられるのはファイルだけです`,
    runs: (name) => `${name}：ランチャーはこれを実行できます。`, damaged: (name) => `${name} は壊れているか、実行できません：`,
    checking: '確認中…',
  },
};

const $ = (id) => document.getElementById(id);
let language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const t = (key, ...args) => {
  const value = TEXT[language][key];
  return typeof value === 'function' ? value(...args) : value;
};

function applyLanguage(next) {
  language = next;
  document.documentElement.lang = next;
  for (const element of document.querySelectorAll('[data-i18n]')) element.textContent = t(element.dataset.i18n);
  renderMembers();
  suggestCodePage();
}

// The members in order; the program is the one marked (the last by default).
const members = [];
let program = null;

const utf8 = new TextEncoder();
const byteOrder = (a, b) => {
  const x = utf8.encode(a), y = utf8.encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
};

function renderMembers() {
  const body = $('members').querySelector('tbody');
  body.replaceChildren();
  $('members').hidden = members.length === 0;
  members.forEach((file, i) => {
    const row = document.createElement('tr');
    const cell = (content) => {
      const td = document.createElement('td');
      if (content instanceof Node) td.append(content);
      else td.textContent = content;
      row.append(td);
      return td;
    };
    const button = (label, action, disabled) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.disabled = disabled;
      b.addEventListener('click', action);
      return b;
    };
    cell(String(i + 1));
    cell(file.name);
    cell(file.size.toLocaleString());
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'program';
    radio.checked = file === program;
    radio.addEventListener('change', () => { program = file; });
    cell(radio);
    const actions = cell('');
    actions.append(
      button(t('up'), () => move(i, -1), i === 0),
      button(t('down'), () => move(i, 1), i === members.length - 1),
      button(t('remove'), () => {
        members.splice(i, 1);
        if (program === file) program = members[members.length - 1] || null;
        changed();
      }, false),
    );
    body.append(row);
  });
  $('pack-button').disabled = !ready || members.length === 0;
}

function move(i, step) {
  [members[i], members[i + step]] = [members[i + step], members[i]];
  changed();
}

function changed() {
  renderMembers();
  suggestCodePage();
}

function addFiles(files) {
  for (const file of files) members.push(file);
  program = members[members.length - 1] || null;
  changed();
}

// A code page that writes every name: Western pages first for Latin, Greek and Cyrillic names,
// East Asian ones first otherwise (Japanese first for a Japanese reader or kana).
function suggestCodePage() {
  const names = members.map((f) => f.name);
  const hint = $('codepage-hint');
  if (names.length === 0) {
    hint.textContent = '';
    return;
  }
  if (names.every((n) => /^[\x20-\x7e]*$/.test(n))) {
    $('codepage').value = '';
    hint.textContent = t('suggestedNone');
    return;
  }
  const all = names.join('');
  const western = ['1252', '1250', '1251', '1253', '1254', '1257', '1258', '1255', '1256', '874'];
  const hangul = /[\uac00-\ud7af\u1100-\u11ff\u3130-\u318f]/.test(all);
  const kana = /[\u3040-\u30ff\uff66-\uff9f]/.test(all);
  let eastern = ['932', '936', '950', '949'];
  if (hangul && !kana) eastern = ['949', '932', '936', '950'];
  else if (!kana && language !== 'ja' && /^zh-(tw|hk)/i.test(navigator.language)) eastern = ['950', '936', '932', '949'];
  else if (!kana && language !== 'ja' && /^zh/i.test(navigator.language)) eastern = ['936', '950', '932', '949'];
  const latinish = [...all].every((c) => c.codePointAt(0) < 0x590);
  const order = latinish ? [...western, ...eastern] : [...eastern, ...western];
  const fits = order.find((cp) => names.every((n) => convertName(`CP${cp}`, 'UTF-8', utf8.encode(n)) !== null));
  if (fits) $('codepage').value = fits;
  hint.textContent = fits ? t('suggested', fits) : t('noSuggestion');
}

// A dropped folder's files (a container is flat: a folder inside it is refused), in byte order
// of their names as the command line takes a folder.
async function filesOfEntry(entry) {
  if (entry.isFile) return [await new Promise((resolve, reject) => entry.file(resolve, reject))];
  const reader = entry.createReader();
  const entries = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    entries.push(...batch);
  }
  const nested = entries.find((e) => e.isDirectory);
  if (nested) throw new Error(t('nested', nested.name));
  const files = await Promise.all(entries.map((e) => new Promise((resolve, reject) => e.file(resolve, reject))));
  return files.sort((a, b) => byteOrder(a.name, b.name));
}

function dropZone(zone, onFiles) {
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    try {
      const files = entries.length > 0 ? (await Promise.all(entries.map(filesOfEntry))).flat() : [...event.dataTransfer.files];
      $('drop-error').hidden = true;
      onFiles(files);
    } catch (error) {
      $('drop-error').textContent = error.message;
      $('drop-error').hidden = false;
    }
  });
}

const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
let ready = false;

function show(element, text) {
  element.textContent = text;
  element.hidden = !text;
}

worker.onmessage = ({ data }) => {
  if (data.type === 'ready') {
    ready = true;
    document.body.dataset.ready = '1';
    show($('pack-result'), '');
    renderMembers();
  } else if (data.type === 'progress') {
    $('progress').max = Math.max(1, data.total);
    $('progress').value = data.done;
  } else if (data.type === 'packed') {
    $('pack-button').disabled = false;
    $('progress').hidden = data.status !== 0;
    show($('pack-messages'), data.stderr);
    if (data.status === 0) {
      $('progress').value = $('progress').max;
      const name = $('output').value || 'setup.exe';
      const link = $('download');
      if (link.href) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(data.blob);
      link.download = name;
      link.textContent = name;
      link.hidden = false;
      show($('pack-result'), t('packed', name, data.blob.size.toLocaleString()));
      document.body.dataset.packed = String((Number(document.body.dataset.packed) || 0) + 1);
      link.click();
    } else {
      show($('pack-result'), t('packFailed'));
      document.body.dataset.failed = String((Number(document.body.dataset.failed) || 0) + 1);
    }
  } else if (data.type === 'inspected') {
    const runs = data.verify.status === 0;
    show($('check-result'), runs ? t('runs', data.name) : t('damaged', data.name));
    $('check-result').className = runs ? 'good' : 'error';
    show($('check-list'), data.list.stdout);
    show($('check-messages'), [data.list.stderr, data.verify.stderr].filter(Boolean).join(''));
    document.body.dataset.checked = runs ? 'runs' : 'damaged';
  } else if (data.type === 'error' || data.type === 'failed') {
    show($('pack-result'), data.message);
    $('pack-button').disabled = false;
  }
};

function startPack() {
  const strings = {};
  for (const key of ['ProductName', 'FileDescription', 'CompanyName', 'LegalCopyright']) {
    const value = $(`v-${key}`).value.trim();
    if (value) strings[key] = value;
  }
  const options = {
    target: $('target').value,
    store: $('store').checked,
    codePage: $('codepage').value ? Number($('codepage').value) : undefined,
    program: program && program !== members[members.length - 1] ? program.name : undefined,
    versionStrings: strings,
    fileVersion: $('fileVersion').value.trim() || undefined,
    productVersion: $('productVersion').value.trim() || undefined,
    outputName: $('output').value || 'setup.exe',
  };
  $('pack-button').disabled = true;
  $('download').hidden = true;
  $('progress').hidden = false;
  $('progress').value = 0;
  show($('pack-result'), t('packing'));
  show($('pack-messages'), '');
  worker.postMessage({ type: 'pack', files: members, options, icon: $('icon').files[0] || null });
}

function inspect(file) {
  if (!file) return;
  show($('check-result'), t('checking'));
  delete document.body.dataset.checked;
  worker.postMessage({ type: 'inspect', file, codePage: $('codepage').value ? Number($('codepage').value) : undefined });
}

$('lang-ja').addEventListener('click', () => applyLanguage('ja'));
$('lang-en').addEventListener('click', () => applyLanguage('en'));
$('files').addEventListener('change', (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
});
$('container').addEventListener('change', (event) => inspect(event.target.files[0]));
$('icon').addEventListener('change', (event) => {
  const preview = $('icon-preview');
  if (preview.src) URL.revokeObjectURL(preview.src);
  const file = event.target.files[0];
  preview.hidden = !file;
  if (file) preview.src = URL.createObjectURL(file);
});
$('pack-button').addEventListener('click', startPack);
dropZone($('drop'), addFiles);
dropZone($('drop-container'), (files) => inspect(files[0]));
applyLanguage(language);
show($('pack-result'), t('loading'));
