// The page's one state object and the few page actions the side panel may call.
// app.js owns the state's life (start-up, restarts, polling); other modules read
// it and change only their own keys (`tab`, `minSeverity`, the comparison keys).

export const state = {
  scenarios: [], // list_scenarios: {id, name, description, start, duration_h, defaults}
  scenario: 'shelter', // id of the chosen scenario
  params: null, // the parameter set being edited; sent with the next restart
  info: null, // StaticInfo of the current run
  status: null, // the last Status received
  running: false,
  speed: 60, // simulated minutes per real second; null = as fast as possible
  events: [], // every event received since the last restart, in order
  series: [], // every hourly sample received since the last restart, in order
  tab: 'overview',
  focus: { type: 'kind', value: 'tsunami_warning' },
  minSeverity: 1,
  chartWindow: 'all', // the overview charts' span: 'all' or '72h', the first 72 hours
  siteCourse: [], // one record of every site's state per simulated hour polled (see site_card.js)
  sweep: null, // the last comparison result; cleared when another scenario is chosen
  sweepChart: 'trapped_to_hq_median_h',
  sweepBusy: false,
  sweepHours: null, // the hours the shown comparison's runs reached; null: the whole scenario
};

// Filled by app.js at start-up; no-ops until then so a module may call them early.
export const actions = {
  /** Shows `focus` ({type: "kind"|"message", value}) on the map in the information mode. */
  chooseFocus: (_focus) => {},
  /** Animates the map to a point (site, event or message). */
  flyTo: (_lat, _lon) => {},
  /** Asks the application for a frame and status now. */
  poll: (_force) => {},
  /** Shows an error text in the dismissable banner. */
  showError: (_text) => {},
};
