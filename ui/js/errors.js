// The texts a user reads when something goes wrong. The application answers in
// its developers' words ("invalid args `params` for command `create_sim`: …");
// the page says in Japanese what happened and what to do, and keeps the
// original text as a detail for whoever has to look into it.

/** Thrown by the bridge when the application cannot be reached at all. */
export class Disconnected extends Error {
  constructor(cause) {
    super(`アプリに接続できません: ${cause}`);
    this.name = 'Disconnected';
  }
}

const ACTIONS = {
  create_sim: 'この条件では開始できません',
  sweep: 'この条件では比較できません',
};

// Parameter names in the application's texts and what the panel calls them.
const PARAM_WORDS = {
  population_scale: '人口倍率は0〜4の範囲にしてください',
  seed: '乱数シードは0以上の整数にしてください',
};

/**
 * {text, detail} for an error of the bridge: `text` in Japanese for the user,
 * `detail` the original words ('' when they add nothing).
 */
export function userError(err) {
  if (err instanceof Disconnected) return { text: '接続が切れました。アプリに再接続しています…', detail: err.message };
  const raw = String(err && err.message !== undefined && !(typeof err === 'string') ? err.message : err);
  if (/^[^\x00-\x7F]/.test(raw)) return { text: raw, detail: '' }; // already the system's own Japanese
  if (/forbidden|lacks this launch's token/.test(raw)) {
    return { text: 'アプリが再起動されたか、別の起動のページです。velkaが表示したURLを開き直してください。', detail: raw };
  }
  const unknown = /^unknown scenario (.*)$/.exec(raw);
  if (unknown) return { text: `シナリオ「${unknown[1]}」が見つかりません。`, detail: raw };
  const most = /at most (\d+) runs/.exec(raw);
  if (most) {
    return { text: `一度に比較できるのは${most[1]}回（導入率の数×シード数）までです。導入率かシード数を減らしてください。`, detail: raw };
  }
  if (/^the sweep failed/.test(raw)) return { text: '比較の計算に失敗しました。', detail: raw };
  const bad = /^invalid args(?: `(\w+)`)? for command `(\w+)`/.exec(raw);
  if (bad) {
    const action = ACTIONS[bad[2]] || '操作を受け付けられませんでした';
    const param = Object.keys(PARAM_WORDS).find((k) => raw.includes(k));
    return { text: `${action}。${param ? PARAM_WORDS[param] + '。' : '条件を見直してください。'}`, detail: raw };
  }
  const http = /^(\w+): HTTP (\d+)$/.exec(raw);
  if (http) return { text: `アプリが要求に答えられませんでした（${http[2]}）。`, detail: raw };
  return { text: 'アプリでエラーが起きました。', detail: raw };
}
