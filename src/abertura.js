"use strict";
// Probes the platform; on any answer the window moves on to it, otherwise the
// notice is shown and the probe is tried again.
const PLATAFORMA = "https://www.korvena.tech";
const INICIO = PLATAFORMA + "/pos-login";
let espera = null;

async function conectar() {
  clearTimeout(espera);
  const carregando = document.getElementById("carregando");
  const erro = document.getElementById("erro");
  erro.style.display = "none";
  carregando.style.display = "block";
  try {
    // Opaque answer: only whether the server answered at all matters.
    await fetch(PLATAFORMA + "/favicon.ico", {
      mode: "no-cors",
      cache: "no-store",
      signal: AbortSignal.timeout(8000),
    });
    location.replace(INICIO);
  } catch {
    carregando.style.display = "none";
    erro.style.display = "flex";
    espera = setTimeout(conectar, 10000);
  }
}

document.getElementById("tentar").addEventListener("click", conectar);
window.addEventListener("online", conectar);
conectar();
