'use strict';

// The start page needs the access token too.
const k = new URLSearchParams(location.search).get('k') || '';
document.getElementById('local').href = '/?k=' + encodeURIComponent(k);
