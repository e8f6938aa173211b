// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' script: each page follows the station's feed (/events), and the SysOp's
// controls post to /control/. Every text from the station goes into the page through
// textContent, never as markup.
'use strict';
(function () {
  const page = document.body.dataset.page;
  const $ = (id) => document.getElementById(id);
  const live = $('live');
  if (page === 'login') { live.textContent = ''; return; }  // nothing to follow yet

  // What the feed says of the station now.
  const now = { state: document.body.dataset.state || '', air: document.body.dataset.air || '' };
  const handlers = [];
  const onFeed = (e) => {
    const f = JSON.parse(e.data);
    if (f.source === 'station' && !f.connected) {
      // The station has gone: said plainly, in the colour of trouble.
      now.state = '';
      now.air = '';
      if ($('state')) { $('state').textContent = 'not running (no feed)'; $('state').className = 'state lost'; }
      if ($('line')) $('line').textContent = 'not known';
      showAir();
      showControls();
    }
    if (f.source === 'air' && $('air-note')) {
      $('air-note').textContent = f.connected ? '' : 'No sound-card controller is publishing.';
    }
  };
  const onRecord = (e) => {
    if (e.lastEventId) lastId = e.lastEventId;
    let r;
    try { r = JSON.parse(e.data); } catch (err) { return; }
    for (const h of handlers) h(r);
  };
  const onAir = (e) => {
    let r;
    try { r = JSON.parse(e.data); } catch (err) { return; }
    if (page === 'air') takeAir(r);
  };

  // The stream. A page drawn from the disk wants only what came after it was drawn; after
  // any error (the stream cut, refused, the program restarted) the page opens a new one
  // itself, from the last record it has, waiting 1 s, then twice as long each time up to
  // 30 s, and again 1 s once a stream has opened.
  let lastId = document.body.dataset.since || '';
  let source = null;
  let wait = 1000;
  const connect = () => {
    source = new EventSource(page === 'air' ? '/events?air=1'
      : lastId ? '/events?since=' + encodeURIComponent(lastId) : '/events');
    source.onopen = () => { wait = 1000; live.textContent = 'live'; live.className = 'on'; };
    source.onerror = () => {
      source.close();
      live.textContent = 'reconnecting';
      live.className = '';
      setTimeout(connect, wait * (0.75 + Math.random() / 2));
      wait = Math.min(30000, wait * 2);
    };
    source.addEventListener('feed', onFeed);
    source.onmessage = onRecord;
    source.addEventListener('air', onAir);
  };
  connect();
  window.addEventListener('pagehide', () => source.close());

  // On the air or off, on every page; the switch beside it says what it would do.
  function showAir() {
    const a = $('air-state');
    if (a) {
      a.textContent = now.air === 'off' ? 'off the air' : now.air === 'on' ? 'on the air' : 'air: not known';
      a.className = 'air' + (now.air === 'off' ? ' off' : now.air === 'on' ? ' on' : '');
    }
    const button = $('air-switch');
    if (button) {
      const off = now.air === 'off';
      button.textContent = off ? 'Back on the air' : 'Off the air';
      button.form.action = off ? '/control/on-air' : '/control/off-air';
    }
  }

  // The SysOp's controls, each where the station would take it.
  function showControls() {
    const s = now.state;
    const session = ['session', 'upload', 'page', 'chat'].includes(s);
    const able = (id, yes) => { const el = $(id); if (el) el.disabled = !yes; };
    able('control-answer', s === 'page');
    able('paging-answer', s === 'page');
    able('control-end-chat', s === 'chat');
    able('control-chat', s === 'chat');
    able('chat-text', s === 'chat');
    able('control-identify', s === 'idle' && now.air !== 'off');
    able('control-end-session', session);
    const paging = $('paging');
    if (paging) paging.hidden = s !== 'page';
  }

  handlers.push((r) => {
    if (r.type === 'hello') { now.state = r.state; now.air = r.air || ''; }
    if (r.type === 'state') now.state = r.state;
    if (r.type === 'air' && r.air) now.air = r.air;
    if (r.type === 'hello' || r.type === 'state' || r.type === 'air') { showAir(); showControls(); }
  });

  // A control posted: the station's answer is said above the page.
  const said = $('control-said');
  document.addEventListener('submit', (e) => {
    const form = e.target;
    if (!form.classList || !form.classList.contains('control')) return;
    e.preventDefault();
    const body = new URLSearchParams(new FormData(form));
    const buttons = form.querySelectorAll('button');
    buttons.forEach((b) => { b.disabled = true; });
    fetch(form.action, { method: 'POST', body, credentials: 'same-origin',
      headers: { Accept: 'application/json' } })
      .then((res) => res.json())
      .then((a) => {
        said.textContent = 'The station: ' + a.reply;
        said.className = 'said ' + (a.kind === 'ok' ? 'ok' : 'bad');
        if (a.kind === 'ok' && form.classList.contains('chat')) {
          form.elements.text.value = '';
          form.elements.text.focus();
        }
        if (a.kind === 'ok' && form.action.endsWith('/control/answer') && page !== 'console') {
          location.href = '/console';
        }
      })
      .catch(() => { said.textContent = 'The page could not reach vok232-web.'; said.className = 'said bad'; })
      .finally(() => { buttons.forEach((b) => { b.disabled = false; }); showControls(); });
  });

  // The state now, on the pages that show it.
  handlers.push((r) => {
    const s = $('state');
    if (!s) return;
    if (r.type === 'hello' || r.type === 'state') {
      s.textContent = r.state;
      s.className = 'state' + (r.state === 'line lost' ? ' lost' : '');
      if ($('line')) {
        if (r.state === 'line lost') $('line').textContent = 'lost';
        if (r.state === 'line back' || r.type === 'hello') $('line').textContent = 'open';
      }
      const note = $('state-note');
      if (note) note.textContent = '';
    }
    if (r.type === 'hello' && $('since')) $('since').textContent = r.since;
  });

  if (page === 'station') {
    // The last callers follow the log: a logon adds a row, its commands and its end fill
    // it in; a session on now counts its length.
    const callers = $('callers');  // the table's body
    const length = (seconds) => {
      seconds = Math.max(0, Math.floor(seconds));
      const two = (n) => String(n).padStart(2, '0');
      return seconds >= 3600
        ? Math.floor(seconds / 3600) + ':' + two(Math.floor(seconds / 60) % 60) + ':' + two(seconds % 60)
        : Math.floor(seconds / 60) + ':' + two(seconds % 60);
    };
    const open = () => {
      const top = callers.rows[0];
      return top && top.dataset.open === 'yes' ? top : null;
    };
    const close = (time, how) => {
      const row = open();
      if (!row) return;
      row.dataset.open = '';
      row.cells[1].textContent = length((Date.parse(time) - Date.parse(row.cells[0].textContent)) / 1000);
      row.cells[3].textContent = how;
    };
    let ticked = Date.now();
    setInterval(() => {
      const row = open();
      const step = (Date.now() - ticked) / 1000;
      ticked = Date.now();
      if (!row) return;
      row.dataset.seconds = String(Number(row.dataset.seconds) + step);
      row.cells[1].textContent = length(Number(row.dataset.seconds));
    }, 1000);
    handlers.push((r) => {
      if (r.type !== 'log') return;
      const list = $('events');
      const li = document.createElement('li');
      li.textContent = r.line;
      list.insertBefore(li, list.firstChild);
      while (list.children.length > 12) list.removeChild(list.lastChild);
      const time = r.line.slice(0, 20);
      const event = r.line.slice(21);
      if (/^page /.test(event) && $('page-result')) $('page-result').textContent = r.line;
      if (/^logon /.test(event)) {
        close(time, 'no sign-off');
        const none = $('no-callers');
        if (none) none.remove();
        const row = callers.insertRow(0);
        row.dataset.open = 'yes';
        row.dataset.seconds = '0';
        const kind = event.slice(6);
        const texts = [time, length(0), kind === 'remote' ? 'the air' : kind === 'local' ? 'the console' : kind, 'on now', ''];
        texts.forEach((t, i) => {
          const cell = row.insertCell();
          cell.textContent = t;
          if (i === 1) cell.className = 'num';
          if (i === 4) cell.className = 'logline';
        });
        while (callers.rows.length > 10) callers.deleteRow(-1);
      } else if (/^command /.test(event)) {
        const row = open();
        if (row) {
          const cell = row.cells[4];
          cell.textContent += (cell.textContent ? ', ' : '') + event.slice(8);
        }
      } else if (event === 'sign-off' || event === 'timeout') {
        close(time, event);
      } else if (/^line lost/.test(event)) {
        close(time, 'line lost');
      } else if (/^stop/.test(event)) {
        close(time, 'station stopped');
      } else if (/^start/.test(event)) {
        close(time, 'station started again');
      }
    });
  }

  if (page === 'console') {
    const screen = $('screen');
    let lines = [''];
    let pending = false;
    const show = () => {
      pending = false;
      const atEnd = screen.scrollTop + screen.clientHeight >= screen.scrollHeight - 4;
      screen.textContent = lines.join('\n');
      if (atEnd) screen.scrollTop = screen.scrollHeight;
    };
    const put = (text) => {
      const parts = text.split('\r\n');
      parts.forEach((part, i) => {
        if (i > 0) lines.push('');
        let cur = lines[lines.length - 1];
        for (const ch of part) {
          if (ch === '\b') cur = cur.slice(0, -1);
          else if (ch === '\t') cur += ' '.repeat(8 - (cur.length % 8));
          else if (ch !== '\x07') cur += ch;
        }
        lines[lines.length - 1] = cur;
      });
      if (lines.length > 2000) lines = lines.slice(lines.length - 2000);
    };
    handlers.push((r) => {
      if (r.type === 'hello') lines = [''];
      if (r.type !== 'screen') return;
      if (r.op === 'clear') lines = [''];
      else put(r.text);
      if (!pending) { pending = true; requestAnimationFrame(show); setTimeout(show, 100); }
    });
  }

  if (page === 'log') {
    const body = $('log-lines');
    const filtered = body.dataset.filtered === 'yes';
    handlers.push((r) => {
      if (r.type !== 'log' || filtered) return;
      const tr = document.createElement('tr');
      const t = document.createElement('td');
      const e = document.createElement('td');
      t.textContent = r.line.slice(0, 20);
      e.textContent = r.line.slice(21);
      e.className = 'logline';
      tr.append(t, e);
      body.appendChild(tr);
    });
  }

  if (page === 'messages') {
    const refresh = () => fetch('/api/messages', { credentials: 'same-origin' })
      .then((res) => res.json()).then((list) => {
        const body = $('message-list');
        body.textContent = '';
        for (const m of list) {
          const tr = document.createElement('tr');
          const name = document.createElement('td');
          const a = document.createElement('a');
          a.href = '/messages/' + encodeURIComponent(m.name);
          a.textContent = m.name;
          name.appendChild(a);
          const size = document.createElement('td');
          size.className = 'num';
          size.textContent = String(m.size);
          const date = document.createElement('td');
          date.textContent = m.date;
          tr.append(name, size, date);
          body.appendChild(tr);
        }
        $('message-count').textContent = String(list.length);
      }).catch(() => {});
    handlers.push((r) => {
      if (r.type === 'log' && /^\S+ (written|deleted|write aborted) /.test(r.line)) refresh();
    });
  }

  // The waterfall: time runs down its box, the newest at the top, half a minute of the
  // air's records (four a second) from top to bottom; a new page gets that half minute
  // at once and fills its box. The station's tones dashed white, the tones the receiver
  // found solid green. While the station transmits, the receiver hears only the station
  // itself: those rows are the colour of transmission across, never the last spectrum;
  // while nothing comes the rows are black, so the picture keeps time.
  const kShown = 120;
  const kTransmitting = [110, 20, 40];
  let canvas = null, ctx = null, rowsOwed = 0, lastAirAt = 0;
  function fit() {
    if (!canvas) {
      canvas = $('waterfall');
      ctx = canvas.getContext('2d');
    }
    const h = Math.max(60, Math.round(canvas.clientHeight));
    if (canvas.height !== h) canvas.height = h;
  }
  // Moves the picture down by the rows one record stands for; returns them (0 or more).
  function advance() {
    rowsOwed += canvas.height / kShown;
    const n = Math.floor(rowsOwed);
    rowsOwed -= n;
    if (n > 0) ctx.drawImage(canvas, 0, 0, canvas.width, canvas.height - n, 0, n, canvas.width, canvas.height - n);
    return n;
  }
  if (page === 'air') {
    setInterval(() => {
      if (!canvas || Date.now() - lastAirAt < 600) return;
      fit();
      const n = advance();
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, canvas.width, n);
    }, 250);
    window.addEventListener('resize', () => { if (canvas) fit(); });
  }
  function takeAir(a) {
    fit();
    lastAirAt = Date.now();
    const bins = Array.isArray(a.spectrum) ? a.spectrum : [];
    if (bins.length && canvas.width !== bins.length) canvas.width = bins.length;
    const w = canvas.width;
    const n = advance();
    if (n > 0) {
      const row = ctx.createImageData(w, 1);
      const floor = Number(a.noise_db) || -90;
      for (let i = 0; i < w; i++) {
        const v = Math.max(0, Math.min(1, ((Number(bins[i]) || floor) - floor + 5) / 45));
        const rgb = a.keyed ? kTransmitting
          : [Math.round(255 * Math.min(1, v * 2)), Math.round(255 * Math.max(0, v * 2 - 1)), Math.round(120 * (1 - v))];
        row.data[4 * i] = rgb[0];
        row.data[4 * i + 1] = rgb[1];
        row.data[4 * i + 2] = rgb[2];
        row.data[4 * i + 3] = 255;
      }
      for (let y = 0; y < n; y++) ctx.putImageData(row, 0, y);
      const bin = Number(a.bin_hz) || 1;
      const mark = (hz, color, dash) => {
        ctx.fillStyle = color;
        if (!dash || (Date.now() / 200) % 2 < 1) ctx.fillRect(Math.round(hz / bin), 0, 1, n);
      };
      // mark and space are the tones the receiver listens on, offset from the station's.
      if (!a.keyed) {
        mark(Number(a.mark) - Number(a.offset), '#ffffff', true);
        mark(Number(a.space) - Number(a.offset), '#ffffff', true);
        mark(Number(a.mark), '#3fb950', false);
        mark(Number(a.space), '#3fb950', false);
      }
    }
    const set = (id, text) => { const el = $(id); if (el) el.textContent = text; };
    set('air-mark', String(a.mark) + ' Hz');
    set('air-space', String(a.space) + ' Hz');
    set('air-offset', (a.offset >= 0 ? '+' : '') + Number(a.offset).toFixed(1) + ' Hz');
    set('air-signal', a.keyed ? '-' : Number(a.signal_db).toFixed(1) + ' dB');
    set('air-noise', a.keyed ? '-' : Number(a.noise_db).toFixed(1) + ' dB');
    set('air-snr', a.keyed ? '-' : (Number(a.signal_db) - Number(a.noise_db)).toFixed(1) + ' dB');
    set('air-locked', a.locked ? 'locked' : 'searching');
    set('air-keyed', a.keyed ? 'TRANSMITTING' : 'receiving');
    const k = $('air-keyed');
    if (k) k.className = a.keyed ? 'tx' : '';
    set('air-note', '');
  }
})();
