// A script file embedded as text: it records that it ran and in which place.
window.__order = (window.__order || []).concat("framework");
