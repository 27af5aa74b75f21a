# The local site: conformance with the official client, auth flows, hostile input, HTTP layer.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_conformidade_teste SITE TIMEOUT 300 FONTES conformidade_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_auth_teste SITE FONTES auth_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_hostil_teste SITE FONTES hostil_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_captcha_teste SITE FONTES captcha_teste.cpp DEPENDE ondrel_teste_site ondrel_teste_http)
  ondrel_teste(site_http_teste FONTES http_teste.cpp DEPENDE ondrel_site_nucleo Qt6::WebSockets)
endif()
