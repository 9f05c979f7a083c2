// The parameter panel on the left: one control per tunable parameter, grouped,
// built from the table below. Controls edit the page's parameter object only;
// the run picks the changes up at the next restart.

import { seedValue, sliderText } from './format.js';

const slider = (min, max, step, format, label, hint) => ({ control: 'slider', min, max, step, format, label, hint });
const toggle = (label, hint) => ({ control: 'toggle', label, hint });

/** Every parameter of a run, in the order of the parameter object; `control: null` is not shown. */
export const PARAMS = {
  seed: { control: 'number', label: '乱数シード' },
  adoption: slider(0, 1, 0.05, 'percent', '住民', 'スマートフォンを持つ人のうち、プロトコル入りのアプリを入れている割合'),
  adoption_students: { ...slider(0, 1, 0.05, 'percent', '学生'), only: ['kawauchi'] },
  elderly_adoption_factor: slider(0, 1, 0.05, 'factor', '高齢者の導入しやすさ'),
  staff_adoption: slider(0, 1, 0.05, 'percent', '自治体・避難所の職員'),
  population_scale: slider(0.05, 1, 0.05, 'factor', '人口倍率', '能登全体は1/4で約3.4万人。大きくすると重くなる'),
  mesh_range_m: slider(10, 100, 5, 'metres', '端末間の到達距離（屋外）'),
  mesh_range_indoor_m: slider(3, 40, 1, 'metres', '端末間の到達距離（屋内）', '家と家の間は壁でさらに6割に'),
  ios_share: slider(0, 1, 0.05, 'percent', 'iPhoneの割合'),
  discovery_s: { control: null },
  discovery_ios_s: { control: null },
  discovery_ios_pair_s: slider(10, 1800, 10, 'seconds', 'iPhone同士が見つけ合うまで', 'バックグラウンドのiPhone同士はほぼ見つからない'),
  mesh_contacts_per_min: { control: null },
  mesh_kbps: slider(10, 2000, 10, 'kbps', '接触中の通信速度', 'BLE GATT 約100kbps、L2CAP・Wi-Fiなら数Mbps'),
  mesh_setup_s: { control: null },
  carnav_adoption: slider(
    0, 1, 0.05, 'percent', '対応カーナビの普及率',
    '世帯の車のうち、Velkaプロトコル対応のナビを積む割合。走行中と車中泊（アイドリング）の間だけ動く',
  ),
  carnav_range_m: slider(20, 200, 10, 'metres', 'カーナビの到達距離', 'ルーフのアンテナで携帯より遠くまで届く'),
  carnav_connected: slider(0, 1, 0.05, 'percent', '通信モジュール付きの割合', 'コネクテッドカー。基地局が生きていればアップロードできる'),
  starlink_fixed: toggle('避難所へのStarlink配備', '記録どおりの日時に避難所へ届く'),
  starlink_direct: toggle('Starlink Direct（反実仮想）', 'au対応端末が屋外で衛星とSMS'),
  starlink_direct_data: toggle('Starlink Directでアプリも通信', '2025年8月以降の限定データ通信'),
  ships: { ...toggle('船上基地局'), only: ['noto'] },
  mobile_bs: toggle('移動・可搬型基地局'),
  hq_appview: toggle('本部がAppViewを見る', '位置付き・署名付きの投稿を一覧で把握'),
  roster_aggregation: toggle('避難所の名簿を集約して送る', '職員が名簿を1件の投稿として中継'),
  priority: toggle('優先度拡張', '細い回線では要救助を先に送る'),
  starlink_capacity_factor: slider(0.05, 2, 0.05, 'factor', 'Starlink 衛星セルの容量', '下げると輻輳を再現できる'),
  rescue_capacity_factor: slider(0.25, 4, 0.25, 'factor', '救助隊の規模'),
};

/** The panel's sections, in order, and the parameters each shows. */
export const GROUPS = [
  ['Velkaアプリの導入率', ['adoption', 'adoption_students', 'staff_adoption', 'elderly_adoption_factor']],
  ['カーナビ', ['carnav_adoption', 'carnav_range_m', 'carnav_connected']],
  [
    '通信手段',
    ['starlink_fixed', 'starlink_capacity_factor', 'ships', 'mobile_bs', 'starlink_direct', 'starlink_direct_data'],
  ],
  [
    'プロトコルと運用',
    [
      'hq_appview', 'roster_aggregation', 'priority', 'mesh_range_m', 'mesh_range_indoor_m', 'mesh_kbps',
      'discovery_ios_pair_s', 'ios_share',
    ],
  ],
  ['規模', ['population_scale', 'rescue_capacity_factor', 'seed']],
];

/** The parameters shown for a scenario, by group: [[title, [key, …]], …]. */
export function visibleGroups(scenarioId) {
  return GROUPS.map(([title, keys]) => [
    title,
    keys.filter((k) => {
      const only = PARAMS[k].only;
      return PARAMS[k].control && (!only || only.includes(scenarioId));
    }),
  ]).filter(([, keys]) => keys.length);
}

let idCounter = 0;

/**
 * Fills `el` with the controls for `scenarioId`, editing `params` in place;
 * `onChange` is called after every change a user makes.
 */
export function buildParams(el, scenarioId, params, onChange) {
  const sections = visibleGroups(scenarioId).map(([title, keys]) => {
    const section = document.createElement('section');
    section.className = 'param-group';
    const head = document.createElement('div');
    head.className = 'param-group-title';
    head.textContent = title;
    section.append(head, ...keys.map((k) => control(k, PARAMS[k], params, onChange)));
    return section;
  });
  el.replaceChildren(...sections);
}

function control(key, def, params, onChange) {
  const row = document.createElement('div');
  row.className = `param param-${def.control}`;
  row.dataset.key = key;
  const id = `param-${key}-${++idCounter}`;
  const label = document.createElement('label');
  label.className = 'param-label';
  label.htmlFor = id;
  label.textContent = def.label;
  const head = document.createElement('div');
  head.className = 'param-head';
  head.append(label);
  row.append(head);

  if (def.control === 'slider') {
    const value = document.createElement('span');
    value.className = 'param-value';
    value.textContent = sliderText(def.format, params[key]);
    head.append(value);
    const input = document.createElement('input');
    input.type = 'range';
    input.id = id;
    input.min = def.min;
    input.max = def.max;
    input.step = def.step;
    input.value = params[key];
    input.addEventListener('input', () => {
      params[key] = Number(input.value);
      value.textContent = sliderText(def.format, params[key]);
      onChange(key);
    });
    row.append(input);
  } else if (def.control === 'toggle') {
    const sw = document.createElement('input');
    sw.type = 'checkbox';
    sw.id = id;
    sw.className = 'switch';
    sw.setAttribute('role', 'switch');
    sw.checked = !!params[key];
    sw.addEventListener('change', () => {
      params[key] = sw.checked;
      onChange(key);
    });
    head.append(sw);
  } else {
    const box = document.createElement('input');
    box.type = 'number';
    box.id = id;
    box.className = 'param-number';
    box.min = 1;
    box.step = 1;
    box.value = params[key];
    box.addEventListener('change', () => {
      params[key] = seedValue(box.value);
      box.value = params[key];
      onChange(key);
    });
    head.append(box);
  }
  if (def.hint) {
    const hint = document.createElement('div');
    hint.className = 'param-hint';
    hint.textContent = def.hint;
    row.append(hint);
  }
  return row;
}
